// The real kelvara program on a desktop with a window manager, watched from
// outside: the main window comes up maximised over the work area with its
// designed caption and restores to its designed geometry; a second start
// brings the running client forward and shows its message, and goes on alone
// when the running client does not answer.
#include "common/platform/instance_lock.h"
#include "common/platform/instance_raise.h"
#include "tests/gui/desktop/wm_view.h"
#include "tests/support/client_processes.h"
#include "tests/support/standin_server.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

using desktop_test::WmView;

namespace {

constexpr int kWait = 30000;
const QString kMainCaption = QStringLiteral("澜岳猎头管理系统客户端 2.0");
const QString kNotice = QStringLiteral("提示");
const QSize kRestoredSize(727, 483);
const char kClientInstance[] = "moravin information technology kelvara";

// One installation and working folder, its settings pointing at the stand-in
// server, whose login page passes the start's check.
struct Installation {
    QTemporaryDir root;
    QString bin, work, run;

    explicit Installation(const std::string& serverUrl) {
        bin = root.filePath("bin");
        work = root.filePath("work");
        run = root.filePath("run"); // the single-instance lock and its socket
        for (const QString& dir : {bin, work, run})
            QDir().mkpath(dir);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile ini(work + "/setting.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write("[server]\r\nhost=" + QByteArray::fromStdString(serverUrl) + "\r\n");
        ini.close();
        QFile::copy(KELVARA_CLIENT_PATH, bin + "/kelvara");
    }

    std::unique_ptr<QProcess> start() {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", run);
        env.insert("KV_PROCESS_MARK", QUuid::createUuid().toString(QUuid::WithoutBraces));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(work);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(bin + "/kelvara", {"startup"});
        process->waitForStarted(kWait);
        return process;
    }
};

bool maximized(const QStringList& states) {
    return states.contains("_NET_WM_STATE_MAXIMIZED_VERT") &&
           states.contains("_NET_WM_STATE_MAXIMIZED_HORZ");
}

} // namespace

class ClientDesktopTest : public QObject {
    Q_OBJECT
    kv::test::StandinServer server;
    WmView wm;

private slots:
    void initTestCase() {
        QVERIFY2(wm.connected(), "no X display");
        QVERIFY2(!wm.windowManager().isEmpty(),
                 "no window manager: run through tests/support/with-window-manager");
    }

    void mainWindowCoversTheWorkAreaAndRestoresToItsDesign() {
        Installation inst(server.url("/login"));
        auto client = inst.start();
        unsigned long window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = wm.windowOf(client->processId(), kMainCaption)), kWait);
        // Exactly the designed caption: nothing appended, on every window.
        QCOMPARE(wm.captionsOf(client->processId()), QStringList{kMainCaption});

        QTRY_VERIFY_WITH_TIMEOUT(maximized(wm.states(window)), kWait);
        QTRY_COMPARE(wm.frameGeometry(window), wm.workArea());

        wm.setMaximized(window, false);
        QTRY_VERIFY(!maximized(wm.states(window)));
        QTRY_COMPARE(wm.geometry(window).size(), kRestoredSize);
        QCOMPARE(wm.frameGeometry(window).topLeft(), wm.workArea().topLeft());

        wm.setMaximized(window, true);
        QTRY_COMPARE(wm.frameGeometry(window), wm.workArea());
        kv::test::stopProcess(*client);
    }

    void secondStartBringsTheRunningClientForward() {
        Installation inst(server.url("/login"));
        auto first = inst.start();
        unsigned long window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = wm.windowOf(first->processId(), kMainCaption)), kWait);
        wm.minimize(window);
        QTRY_VERIFY(wm.states(window).contains("_NET_WM_STATE_HIDDEN"));

        auto second = inst.start();
        unsigned long box = 0;
        QTRY_VERIFY_WITH_TIMEOUT((box = wm.windowOf(second->processId(), kNotice)), kWait);
        // The running client is back, maximised as it was, and the message
        // is in front of it.
        QTRY_VERIFY(!wm.states(window).contains("_NET_WM_STATE_HIDDEN"));
        QVERIFY(maximized(wm.states(window)));
        QTRY_COMPARE(wm.activeWindow(), box);
        const QList<unsigned long> stacking = wm.stacking();
        QVERIFY(stacking.indexOf(window) >= 0);
        QCOMPARE(stacking.last(), box);
        QCOMPARE(wm.captionsOf(second->processId()), QStringList{kNotice});

        wm.requestClose(box); // the box's close button: its one answer
        QVERIFY(second->waitForFinished(kWait));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(wm.windowOf(first->processId(), kMainCaption), window);
        kv::test::stopProcess(*first);
    }

    void secondStartGoesOnWhenTheRunningClientIsSilent() {
        // The test plays a running client that holds the lock and listens
        // beside it, but never answers.
        Installation inst(server.url("/login"));
        qputenv("XDG_RUNTIME_DIR", inst.run.toLocal8Bit());
        const kv::InstanceLock lock(kClientInstance);
        QVERIFY(lock.acquired());
        QLocalServer silent;
        QVERIFY(silent.listen(kv::raiseSocketPath(lock.path())));

        auto second = inst.start();
        unsigned long box = 0;
        QTRY_VERIFY_WITH_TIMEOUT((box = wm.windowOf(second->processId(), kNotice)), kWait);
        QVERIFY(silent.hasPendingConnections()); // it did ask
        QCOMPARE(wm.captionsOf(second->processId()), QStringList{kNotice});
        wm.requestClose(box); // the box's close button: its one answer
        QVERIFY(second->waitForFinished(kWait));
        QCOMPARE(second->exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(ClientDesktopTest)
#include "client_desktop_test.moc"
