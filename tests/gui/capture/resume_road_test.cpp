// The road of a resume with the real engine and the stand-in servers: a
// download in a job-site tab, the queue in memory and in "UPDLOAD_RESUMES",
// the upload ticks through the logged-in server page, and every alert.
#include "client/browser/save_dialog.h"
#include "client/browser/tchromium.h"
#include "client/settings/settings_file.h"
#include "client/settings/settings_sections.h"
#include "client/ui/tfrm_main.h"
#include "client/ui/tips_alert.h"
#include "client/browser/engine_server_page.h"
#include "client/upload/upload_body.h"
#include "client/upload/uploader.h"
#include "tests/gui/capture/resume_road.h"
#include "tests/support/standin_requests.h"
#include "tests/support/token_decoder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using kv::test::requestHeader;
using kv::test::requestsTo;
using kv::test::StandinServer;
using namespace kv::test::road;

namespace {

// Whether the page in the view holds a frame of that name.
bool hasFrame(TChromium* view, const std::string& name) {
    EngineServerPage page(view);
    int found = -1;
    page.findFrame(name, [&](bool yes) { found = yes; });
    return QTest::qWaitFor([&] { return found != -1; }, 10000) && found == 1;
}

} // namespace

class ResumeRoadTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StandinServer> server;
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<TfrmMain> w;
    QString home;

    QString url(const QString& path) const { return QString::fromStdString(server->url(path.toStdString())); }

    // A client started in a fresh folder whose settings point at the stand-in.
    void startClient(const QByteArray& extraSettings = {}) {
        w = kv::test::road::startClient(url("/login"), extraSettings);
        QVERIFY(w);
    }

    void logIn() { kv::test::road::logIn(*w); }

    // Opens the stand-in job site in a tab of that Tag and downloads a file by
    // a link of the list page, saving it where the save dialog is answered.
    QString download(int tag, const QString& link, const QString& saveAs) {
        TabSheet* site = w->openBrowserTab("TabSite", "人才网", tag, url("/jobs/"), TabKind::Site);
        TChromium* view = site->browserViews().value(0);
        if (!QTest::qWaitFor([&] { return view->title() == "人才网"; }, kWait))
            return {};
        const QString path = work->filePath(saveAs);
        kv::browser::SaveDialog::setNextAnswer(path);
        view->runScript(QStringLiteral("document.getElementById(%1).click();").arg("'" + link + "'"), nullptr);
        return path;
    }

    void tickUntilAnswered(const std::string& key) { kv::test::road::tickWhileSent(*w, key); }
    void tick() { kv::test::road::tick(*w); }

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

    void resumeTravelsToTheServer() {
        startClient();
        logIn();
        const QString path = download(TfrmMain::kTagAutoUpload, "direct-CV.DOCX", "简历 CV.DOCX");
        QTRY_COMPARE_WITH_TIMEOUT(alertTexts(), QStringList{"S:正在上传简历：" + path}, kWait);
        const auto keys = queueKeys();
        QCOMPARE(keys.size(), 1u);
        const std::string key = keys[0];
        QVERIFY(QRegularExpression("^[0-9A-F]{32}$").match(QString::fromStdString(key)).hasMatch());
        QCOMPARE(QString::fromStdString(kv::settings::readValue(kIni, kQueue, key, "")), path);
        QVERIFY(w->timerUpload->isActive());
        // The site tab shows a page: it stays, with the search the user was on.
        TabSheet* site = w->findTab("TabSite");
        QVERIFY(site);
        QVERIFY(w->pgcMain->isTabVisible(w->pgcMain->indexOf(site)));
        QCOMPARE(w->pgcMain->currentWidget(), site);
        QCOMPARE(w->uploads().uploadMap().find(key)->Status, kv::kNotStarted);

        tick(); // sends
        QCOMPARE(w->uploads().uploadMap().find(key)->Status, kv::kSent);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(*server, "/resume/uploadsave2").size(), 1, kWait);
        const QJsonObject upload = requestsTo(*server, "/resume/uploadsave2")[0].toObject();
        QCOMPARE(QByteArray::fromBase64(upload["body"].toString().toLatin1()).toStdString(),
                 kv::TZxUploadFile::buildBody("zxiframe" + key, path.toStdU16String()));
        QVERIFY(upload["cookies"].toObject().contains("session"));
        const auto token = kv::test::decodeClientToken(requestHeader(upload, "kelvara").toStdString());
        QCOMPARE(QString::fromStdString(token.inner).mid(2, 3), QStringLiteral("zx,"));

        tickUntilAnswered(key); // reads the answer
        QCOMPARE(w->uploads().uploadMap().find(key)->Status, kv::kSucceeded);
        QVERIFY(queueKeys().size() == 1);
        tick(); // reports
        QTRY_VERIFY_WITH_TIMEOUT(alertTexts().contains("S:" + path + " 上传成功！"), kWait);
        QVERIFY(queueKeys().empty());
        QVERIFY(w->uploads().uploadMap().empty());
        QVERIFY(!w->timerUpload->isActive());
    }

    void refusedUploadIsReported() {
        server->setSwitch("recruit_upload_status", "0");
        server->setSwitch("recruit_upload_message", "简历已存在");
        startClient();
        logIn();
        const QString path = download(TfrmMain::kTagAutoUpload, "direct-cv.doc", "cv.doc");
        QTRY_COMPARE_WITH_TIMEOUT(queueKeys().size(), 1u, kWait);
        const std::string key = queueKeys()[0];
        tick();
        tickUntilAnswered(key);
        tick();
        QTRY_VERIFY_WITH_TIMEOUT(alertTexts().contains("E:上传简历：" + path + "出错！\n简历已存在"), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("/showclientupload-called"), 1, kWait);
        QVERIFY(queueKeys().empty());
    }

    void notLoggedInWaitsAndAsksOnce() {
        startClient();
        const QString path = download(TfrmMain::kTagAutoUpload, "direct-resume.pdf", "resume.pdf");
        QTRY_COMPARE_WITH_TIMEOUT(queueKeys().size(), 1u, kWait);
        tick();
        tick();
        QCOMPARE(alertTexts().count("E:不能自动上传，请先登录！"), 1);
        QCOMPARE(server->requestCount("/resume/uploadsave2"), 0);
        QVERIFY(w->timerUpload->isActive());
        logIn();
        tick();
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("/resume/uploadsave2"), 1, kWait);
        QCOMPARE(alertTexts().count("E:不能自动上传，请先登录！"), 1);
    }

    // A link of the server page takes the server tab to another site (here the
    // stand-in under its other name), whose copy of the logged-in page offers
    // the login frame and the page functions. It gets no resume and no
    // identification header; the tick asks the user to log in, as for any page
    // without the login, and the resume waits for the server's page.
    void aPageOfAnotherOriginGetsNothing() {
        startClient();
        logIn();
        const QString path = download(TfrmMain::kTagAutoUpload, "direct-cv.doc", "cv.doc");
        QTRY_COMPARE_WITH_TIMEOUT(queueKeys().size(), 1u, kWait);
        const std::string key = queueKeys()[0];
        w->chrmZx->runScript("document.getElementById('partner').click();", nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(w->chrmZx->url().host() == "localhost" &&
                                     w->chrmZx->url().path() == "/lookalike/main",
                                 kWait);
        QTRY_VERIFY_WITH_TIMEOUT(hasFrame(w->chrmZx, "zxhiddeniframe"), kWait);

        tick();
        tick();
        QTest::qWait(1000); // time for a request that was handed to the page
        QCOMPARE(requestsTo(*server, "/resume/uploadsave2").size(), 0);
        QCOMPARE(w->uploads().uploadMap().find(key)->Status, kv::kNotStarted);
        QCOMPARE(queueKeys().size(), 1u);
        QCOMPARE(alertTexts().count("E:不能自动上传，请先登录！"), 1);
        QVERIFY(w->timerUpload->isActive());
        // The server's redirect carried the header; the other site's page did not.
        QVERIFY(
            !requestHeader(requestsTo(*server, "/partner").last().toObject(), "kelvara").isEmpty());
        const QJsonArray away = requestsTo(*server, "/lookalike/main");
        QCOMPARE(away.size(), 1);
        QCOMPARE(requestHeader(away[0].toObject(), "kelvara"), QString());

        // Back on the server's page, the resume goes there.
        w->chrmZx->load(url("/main"));
        QTRY_VERIFY_WITH_TIMEOUT(
            hasFrame(w->chrmZx, "zxhiddeniframe") && w->chrmZx->url().host() == "127.0.0.1", kWait);
        tick();
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(*server, "/resume/uploadsave2").size(), 1, kWait);
        const QJsonObject upload = requestsTo(*server, "/resume/uploadsave2")[0].toObject();
        QCOMPARE(requestHeader(upload, "Host"), url("/").section('/', 2, 2));
        QCOMPARE(QByteArray::fromBase64(upload["body"].toString().toLatin1()).toStdString(),
                 kv::TZxUploadFile::buildBody("zxiframe" + key, path.toStdU16String()));
    }

    void pendingLinesComeBackAfterARestart() {
        const QByteArray lines = "[UPDLOAD_RESUMES]\r\n"
                                 "0123456789ABCDEF0123456789ABCDEF=/tmp/a.doc\r\n"
                                 "FEDCBA9876543210FEDCBA9876543210=/tmp/b.pdf\r\n"
                                 "x\");alert(1);(\"=/tmp/c.doc\r\n";
        startClient(lines);
        // A key the client never writes stays in the file and out of the queue.
        QCOMPARE(w->uploads().uploadMap().size(), 2u);
        QCOMPARE(queueKeys().size(), 3u);
        QCOMPARE(QString::fromStdU16String(w->uploads().uploadMap().find("FEDCBA9876543210FEDCBA9876543210")->FilePath),
                 QStringLiteral("/tmp/b.pdf"));
        QVERIFY(w->timerUpload->isActive());
        QCOMPARE(w->timerUpload->interval(), 15000);
    }

    void emptyQueueLeavesTheTimerOff() {
        startClient();
        QVERIFY(w->uploads().uploadMap().empty());
        QVERIFY(!w->timerUpload->isActive());
    }

    void otherDownloadsAreOnlyAnnounced_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("file");
        QTest::newRow("photo in an auto-upload site") << 2 << "direct-photo.jpg" << "photo.jpg";
        QTest::newRow("no extension") << 2 << "direct-notes" << "notes";
        QTest::newRow("doc inside zip") << 2 << "direct-cv.doc.zip" << "cv.doc.zip";
        QTest::newRow("resume in another site") << -1 << "direct-CV.DOCX" << "CV.DOCX";
        QTest::newRow("resume in a Tag 1 tab") << 1 << "direct-CV.DOCX" << "CV.DOCX";
    }

    void otherDownloadsAreOnlyAnnounced() {
        QFETCH(int, tag);
        QFETCH(QString, link);
        QFETCH(QString, file);
        startClient();
        const QString path = download(tag, link, file);
        QTRY_COMPARE_WITH_TIMEOUT(alertTexts(), QStringList{"S:文件下载完毕！" + path}, kWait);
        QVERIFY(queueKeys().empty());
        QVERIFY(w->uploads().uploadMap().empty());
        QVERIFY(!w->timerUpload->isActive());
        QVERIFY(w->findTab("TabSite"));
    }

    void popupOfAnAutoUploadSiteQueues_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("tabsAdded");
        // A new window that is the download alone goes with it; one that
        // showed a page before the download stays, like the site tab.
        QTest::newRow("download only") << "newwin-cv.doc" << 1;
        QTest::newRow("page, then download") << "popup-cv.doc" << 2;
    }

    void popupOfAnAutoUploadSiteQueues() {
        QFETCH(QString, link);
        QFETCH(int, tabsAdded);
        startClient();
        // An active window: the popup tab takes the keyboard focus, and hiding
        // its button while the download runs moves the focus out of it.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        const int before = w->pgcMain->count();
        const QString path = download(TfrmMain::kTagAutoUpload, link, "cv.doc");
        QTRY_COMPARE_WITH_TIMEOUT(queueKeys().size(), 1u, kWait);
        QCOMPARE(alertTexts(), QStringList{"S:正在上传简历：" + path});
        QTRY_COMPARE_WITH_TIMEOUT(w->pgcMain->count(), before + tabsAdded, kWait);
        QTest::qWait(500); // a close would come right after the alert
        QCOMPARE(w->pgcMain->count(), before + tabsAdded);
        QVERIFY(w->findTab("TabSite"));
    }

    void deletedFileFailsAtItsTick() {
        startClient();
        logIn();
        const QString path = download(TfrmMain::kTagAutoUpload, "direct-cv.doc", "cv.doc");
        QTRY_COMPARE_WITH_TIMEOUT(queueKeys().size(), 1u, kWait);
        QVERIFY(QFile::remove(path));
        tick();
        tick();
        QTRY_VERIFY_WITH_TIMEOUT(
            alertTexts().contains("E:上传简历：" + path + "出错！\n文件不存在或无法打开！"), kWait);
        QVERIFY(queueKeys().empty());
    }

    void hostTabIsHiddenWhileTheDownloadRuns() {
        startClient();
        const int before = w->pgcMain->count();
        const QString path = download(TfrmMain::kTagAutoUpload, "slow-newwin", "slow CV.DOCX");
        TabSheet* site = w->findTab("TabSite");
        QVERIFY(site);
        // Running with a known path: the download-only popup tab's button is
        // hidden, the tab still there; the site tab keeps its button.
        QTRY_COMPARE_WITH_TIMEOUT(w->pgcMain->count(), before + 2, kWait);
        const int popup = before + 1;
        QTRY_VERIFY_WITH_TIMEOUT(!w->pgcMain->isTabVisible(popup), kWait);
        QVERIFY(w->pgcMain->isTabVisible(w->pgcMain->indexOf(site)));
        QVERIFY(alertTexts().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(alertTexts(), QStringList{"S:正在上传简历：" + path}, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(w->pgcMain->count(), before + 1, kWait);
        QCOMPARE(w->findTab("TabSite"), site);
        // The popup's hidden button handed the focus to the site tab, which keeps it.
        QCOMPARE(w->pgcMain->currentWidget(), site);
    }

    void directDownloadKeepsTheSiteTab() {
        startClient();
        const QString path = download(TfrmMain::kTagAutoUpload, "slow", "slow CV.DOCX");
        TabSheet* site = w->findTab("TabSite");
        QVERIFY(site);
        QTRY_COMPARE_WITH_TIMEOUT(alertTexts(), QStringList{"S:正在上传简历：" + path}, kWait);
        QCOMPARE(w->findTab("TabSite"), site);
        QVERIFY(w->pgcMain->isTabVisible(w->pgcMain->indexOf(site)));
        QCOMPARE(w->pgcMain->currentWidget(), site);
    }

    void failedQueueWriteStopsTheCompletion() {
        startClient();
        QStringList reports;
        w->reportCurrentError = [&] {
            try {
                throw;
            } catch (const std::exception& e) {
                reports << QString::fromLocal8Bit(e.what());
            }
        };
        // The settings file cannot be replaced: a folder stands in its place.
        QVERIFY(QFile::remove(work->filePath("setting.ini")));
        QVERIFY(QDir(work->path()).mkdir("setting.ini"));
        download(TfrmMain::kTagAutoUpload, "direct-cv.doc", "cv.doc");
        QTRY_COMPARE_WITH_TIMEOUT(reports, QStringList{"Unable to write to ./setting.ini"}, kWait);
        QVERIFY(w->uploads().uploadMap().empty());
        QVERIFY(alertTexts().isEmpty());
        QVERIFY(!w->timerUpload->isActive());
        QVERIFY(w->findTab("TabSite")); // the host tab is not closed
    }

    void downloadInTheServerTabKeepsIt() {
        startClient();
        const QString path = work->filePath("CV.DOCX");
        kv::browser::SaveDialog::setNextAnswer(path);
        w->chrmZx->load(url("/jobs/file/CV.DOCX"));
        QTRY_COMPARE_WITH_TIMEOUT(alertTexts(), QStringList{"S:文件下载完毕！" + path}, kWait);
        QCOMPARE(w->pgcMain->widget(0), w->tsZx);
        QVERIFY(w->pgcMain->isTabVisible(0));
        QVERIFY(w->chrmZx->isVisible());
        QVERIFY(queueKeys().empty());
    }

    void alertClickShowsTheServerTab() {
        startClient();
        w->openBrowserTab("TabOther", "other", -1, "about:blank", TabKind::Site);
        QVERIFY(w->pgcMain->currentIndex() != 0);
        w->showMinimized();
        w->showTips(QStringLiteral("文件下载完毕！/tmp/x"), false);
        TipsAlert* alert = TipsAlert::liveAlerts().value(0);
        QVERIFY(alert);
        QVERIFY(QTest::qWaitForWindowExposed(alert));
        QTest::mouseClick(alert->messageLabel(), Qt::LeftButton);
        QCOMPARE(w->pgcMain->currentIndex(), 0);
        QVERIFY(!w->isMinimized());
    }
};

QTEST_MAIN(ResumeRoadTest)
#include "resume_road_test.moc"
