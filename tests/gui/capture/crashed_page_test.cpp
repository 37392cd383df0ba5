// A tab whose renderer process dies, with the real engine and the stand-in
// servers: the page comes back with an alert, uploads go on after the login,
// and a view whose renderers keep dying asks for a restart instead.
#include "client/browser/save_dialog.h"
#include "client/browser/tchromium.h"
#include "client/ui/tfrm_main.h"
#include "client/upload/uploader.h"
#include "tests/gui/capture/resume_road.h"
#include "tests/support/standin_requests.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

#include <csignal>
#include <memory>

using kv::test::requestsTo;
using kv::test::StandinServer;
using namespace kv::test::road;

class CrashedPageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StandinServer> server;
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<TfrmMain> w;
    QString home;

    QString url(const QString& path) const {
        return QString::fromStdString(server->url(path.toStdString()));
    }

    void startClient() {
        w = kv::test::road::startClient(url("/login"));
        QVERIFY(w);
    }

    TChromium* openSite() {
        TabSheet* sheet = w->openBrowserTab("TabSite", "人才网", TfrmMain::kTagAutoUpload,
                                            url("/jobs/"), TabKind::Site);
        TChromium* site = sheet->browserViews().value(0);
        if (!QTest::qWaitFor([&] { return site->title() == "人才网"; }, kWait))
            return nullptr;
        return site;
    }

    // Kills the view's renderer as the system would (out of memory, a crash)
    // and waits until the engine has noticed.
    static bool killRenderer(TChromium* view) {
        const qint64 pid = view->page()->renderProcessPid();
        if (pid <= 0 || ::kill(pid_t(pid), SIGKILL) != 0)
            return false;
        return QTest::qWaitFor([&] { return view->page()->renderProcessPid() != pid; }, kWait);
    }

    // Kills the engine's zygotes, the processes that start its renderers, as
    // the system's out-of-memory killer may; only this client's own.
    static int killZygotes() {
        const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
        int killed = 0;
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile command("/proc/" + entry + "/cmdline"), status("/proc/" + entry + "/stat");
            if (!command.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
                continue;
            // stat: pid (name) state ppid ...; the name holds no blank here.
            const QList<QByteArray> fields = status.readAll().split(' ');
            if (command.readAll().contains("--type=zygote") && fields.value(3) == self &&
                ::kill(pid_t(entry.toInt()), SIGKILL) == 0)
                ++killed;
        }
        return killed;
    }

private slots:
    void initTestCase() {
        server = std::make_unique<StandinServer>();
        home = QDir::currentPath();
    }

    void init() {
        server->reset();
        work = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(work->path());
    }

    void cleanup() {
        w.reset();
        dropAlerts();
        QDir::setCurrent(home);
        work.reset();
    }

    void aDeadPageIsLoadedAgain() {
        startClient();
        logIn(*w);
        TChromium* site = openSite();
        QVERIFY(site);

        QVERIFY(killRenderer(site));
        QTRY_VERIFY_WITH_TIMEOUT(alertTexts().contains("E:页面意外终止，已重新载入：人才网"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(site->title() == "人才网" && site->page()->renderProcessPid() > 0,
                                 kWait);
        QCOMPARE(site->url(), QUrl(url("/jobs/")));

        // The server tab comes back to the stored server page.
        QTRY_VERIFY_WITH_TIMEOUT(w->chrmZx->page()->renderProcessPid() > 0, kWait);
        dropAlerts();
        const QString caption = w->tabCaption(w->tsZx); // the page's title
        const int asked = requestsTo(*server, "/login").size();
        QVERIFY(killRenderer(w->chrmZx));
        QTRY_VERIFY_WITH_TIMEOUT(alertTexts().contains("E:页面意外终止，已重新载入：" + caption),
                                 kWait);
        // Loaded again from the stored address (the server may send a
        // logged-in session on to its main page).
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo(*server, "/login").size() > asked, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(w->chrmZx->page()->renderProcessPid() > 0 &&
                                     !w->chrmZx->title().isEmpty(),
                                 kWait);

        // A resume captured now goes at the next tick after the login.
        const QString path = work->filePath("cv.doc");
        kv::browser::SaveDialog::setNextAnswer(path);
        site->runScript("document.getElementById('direct-cv.doc').click();", nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(queueKeys().size(), 1u, kWait);
        logIn(*w);
        tick(*w);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(*server, "/resume/uploadsave2").size(), 1, kWait);
    }

    void aViewWhoseRenderersKeepDyingAsksForARestart() {
        startClient();
        TChromium* site = openSite();
        QVERIFY(site);
        for (int end = 1; end <= 2; ++end) {
            QVERIFY(killRenderer(site));
            QTRY_VERIFY_WITH_TIMEOUT(site->page()->renderProcessPid() > 0, kWait);
        }
        const int loads = requestsTo(*server, "/jobs/").size();
        QVERIFY(killRenderer(site));
        QTRY_VERIFY_WITH_TIMEOUT(
            alertTexts().contains("E:浏览器组件无法显示页面，请重新启动客户端。"), kWait);
        // Nothing is loaded again.
        QTest::qWait(2000);
        QCOMPARE(requestsTo(*server, "/jobs/").size(), loads);
    }

    // Without its zygote the engine starts no renderer: a new tab, and a page
    // whose renderer dies afterwards, ask for a restart at once instead of
    // staying blank.
    void aLostZygoteAsksForARestart() {
        startClient();
        TChromium* site = openSite();
        QVERIFY(site);
        QVERIFY(killZygotes() > 0);
        const QString restart = "E:浏览器组件无法显示页面，请重新启动客户端。";

        TabSheet* sheet = w->openBrowserTab("TabSite2", "人才网2", TfrmMain::kTagAutoUpload,
                                            url("/jobs/?v=2"), TabKind::Site);
        QTRY_VERIFY_WITH_TIMEOUT(alertTexts().contains(restart), kWait);
        QVERIFY(sheet->browserViews().value(0)->title().isEmpty()); // it has no page

        dropAlerts();
        QVERIFY(killRenderer(site));
        QTRY_VERIFY_WITH_TIMEOUT(alertTexts().contains(restart), kWait);
    }
};

QTEST_MAIN(CrashedPageTest)
#include "crashed_page_test.moc"
