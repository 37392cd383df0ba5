// The real kelvara program at start: when the server address dialog is closed
// the client ends, its main window never comes on screen and "setting.ini"
// stays exactly as it was. Windows are watched from outside through X, the
// dialog is closed through its close box as a window manager does it.
#include "tests/gui/startup/x11_windows.h"
#include "tests/support/client_processes.h"
#include "tests/support/standin_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

using startup_test::TopWindow;
using startup_test::X11Windows;

namespace {

constexpr int kWait = 30000;
const QString kMainCaption = QStringLiteral("澜岳猎头管理系统客户端 2.0");
const QString kDialogCaption = QStringLiteral("客户端设置");

// What "unchanged" means for the settings file: the same bytes in the same
// file (a rewrite with equal bytes would replace the file or touch its time).
struct FileState {
    bool exists = false;
    QByteArray bytes;
    ino_t inode = 0;
    timespec modified{};

    static FileState of(const QString& path) {
        FileState state;
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return state;
        state.exists = true;
        state.inode = info.st_ino;
        state.modified = info.st_mtim;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            state.bytes = file.readAll();
        return state;
    }
    bool operator==(const FileState& o) const {
        return exists == o.exists && bytes == o.bytes && inode == o.inode &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// The program in a folder of its own, run in a working folder of its own.
struct Installation {
    QTemporaryDir root;
    QString work = root.filePath("work");
    QString run = root.filePath("run");
    QString mark = QUuid::createUuid().toString(QUuid::WithoutBraces);

    Installation() {
        QDir().mkpath(root.filePath("bin"));
        QDir().mkpath(work);
        QDir().mkpath(run);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::copy(KELVARA_CLIENT_PATH, root.filePath("bin/kelvara"));
    }
    QString settingsPath() const { return work + "/setting.ini"; }

    std::unique_ptr<QProcess> start() {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", run);
        env.insert("KV_PROCESS_MARK", mark);
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(work);
        process->setStandardOutputFile(root.filePath("out.txt"));
        process->setStandardErrorFile(root.filePath("err.txt"));
        process->start(root.filePath("bin/kelvara"), {"startup"});
        process->waitForStarted(kWait);
        return process;
    }
};

} // namespace

class StartProcessTest : public QObject {
    Q_OBJECT
    std::unique_ptr<kv::test::StandinServer> server;

private slots:
    void initTestCase();
    void closingTheDialogEndsTheClient_data();
    void closingTheDialogEndsTheClient();
    void versionNeedsNoDisplay();
};

void StartProcessTest::initTestCase() {
    QVERIFY2(X11Windows().connected(), "a display is needed");
    QVERIFY(QFile::exists(KELVARA_CLIENT_PATH));
    server = std::make_unique<kv::test::StandinServer>();
}

void StartProcessTest::closingTheDialogEndsTheClient_data() {
    // settings: "<none>" for no file; variant: the stand-in's login page;
    // dialog: whether the server address dialog is expected (else the main
    // window comes up, which shows that the watch sees it when it does).
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("dialog");
    const QByteArray jobs = QStringLiteral("[JOB_URLS]\r\n人才网=1_http://127.0.0.1:9/\r\n").toUtf8();
    const QByteArray stored = "[server]\r\nhost=" + QByteArray::fromStdString(server->url("/login")) + "\r\n";
    QTest::newRow("no settings file") << QByteArray("<none>") << "" << true;
    QTest::newRow("stored http://") << "; kept as it is\r\n[server]\r\nhost=http://\r\n" + jobs << "" << true;
    QTest::newRow("stored address rejected") << stored + jobs << "no_enterprise" << true;
    QTest::newRow("stored address valid: the main window shows") << stored + jobs << "" << false;
}

void StartProcessTest::closingTheDialogEndsTheClient() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, variant);
    QFETCH(bool, dialog);
    server->reset();
    server->setSwitch("recruit_login", variant.toStdString());
    Installation inst;
    if (settings != "<none>") {
        QFile file(inst.settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(settings) == settings.size());
    }
    const FileState before = FileState::of(inst.settingsPath());
    X11Windows x;
    auto client = inst.start();
    const qint64 pid = client->processId();

    // Watch the client's windows until its first window is on screen.
    bool mainOnScreen = false;
    TopWindow dialogWindow, mainWindow;
    auto look = [&] {
        for (const TopWindow& w : x.windowsOf(pid)) {
            if (!w.viewable)
                continue;
            if (w.name.startsWith(kMainCaption) && !mainOnScreen) {
                mainOnScreen = true;
                mainWindow = w;
            }
            if (w.name.startsWith(kDialogCaption))
                dialogWindow = w;
        }
    };
    // The program's icon in the title bar and the task switcher, at its size
    // there and at twice that size.
    auto showsTheIcon = [&x](const TopWindow& w) {
        const QList<QSize> sizes = x.iconSizes(w.id);
        return sizes.contains(QSize(16, 16)) && sizes.contains(QSize(32, 32));
    };
    QElapsedTimer waited;
    waited.start();
    while (!mainOnScreen && !dialogWindow.id && client->state() == QProcess::Running && waited.elapsed() < kWait) {
        look();
        client->waitForFinished(20);
    }
    if (!dialog) {
        QVERIFY(mainOnScreen);
        QVERIFY(!dialogWindow.id);
        QVERIFY(showsTheIcon(mainWindow));
        kv::test::stopProcess(*client);
        return;
    }
    QVERIFY2(dialogWindow.id, "the server address dialog did not come up");
    QVERIFY(!mainOnScreen);
    QVERIFY(showsTheIcon(dialogWindow));

    // The close box; the client ends by itself, the main window never shown.
    QVERIFY(x.requestClose(dialogWindow.id));
    while (client->state() == QProcess::Running && waited.elapsed() < 2 * kWait) {
        look();
        client->waitForFinished(20);
    }
    QCOMPARE(client->state(), QProcess::NotRunning);
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), 0);
    QVERIFY(!mainOnScreen);
    // No engine process is left behind.
    QTRY_COMPARE_WITH_TIMEOUT(kv::test::engineProcesses(inst.mark), QStringList(), kWait);
    QVERIFY(FileState::of(inst.settingsPath()) == before);
    QCOMPARE(FileState::of(inst.settingsPath()).bytes, settings == "<none>" ? QByteArray() : settings);
    // The stored address went through the check once, and nothing else asked.
    QCOMPARE(server->requestCount("/login"), variant.isEmpty() ? 0 : 1);
}

// "--version" answers from the version record, as a release stamps it, with no
// display to connect to and an updater beside it that it must not hand over to.
void StartProcessTest::versionNeedsNoDisplay() {
    Installation inst;
    const QString client = inst.root.filePath("bin/kelvara");
    QProcess stamp;
    stamp.start("python3", {KELVARA_SOURCE_DIR "/scripts/set-file-version.py", client, "2.3.4.5"});
    QVERIFY(stamp.waitForFinished(kWait) && stamp.exitCode() == 0);
    QFile updater(inst.root.filePath("bin/updater"));
    QVERIFY(updater.open(QIODevice::WriteOnly) && updater.write("#!/bin/sh\n") > 0);
    updater.close();
    QVERIFY(updater.setPermissions(updater.permissions() | QFile::ExeOwner));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    env.insert("XDG_RUNTIME_DIR", inst.run);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(inst.work);
    process.start(client, {"--version"});
    QVERIFY(process.waitForFinished(kWait));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("kelvara 2.3.4.5\n"));
    QVERIFY(!QFile::exists(inst.settingsPath()));
}

QTEST_GUILESS_MAIN(StartProcessTest)
#include "start_process_test.moc"
