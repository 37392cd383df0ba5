// The real kelvara program: hand-off, full start, single instance. Each run
// gets its own folder, lock folder (XDG_RUNTIME_DIR) and a mark in its
// environment, by which the engine processes it starts are recognised.
#include "tests/support/client_processes.h"
#include "tests/support/standin_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

constexpr int kWait = 30000;
const QString kMainCaption = QStringLiteral("澜岳猎头管理系统客户端 2.0");

QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString runTool(const QString& program, const QStringList& args) {
    QProcess tool;
    tool.start(program, args);
    if (!tool.waitForFinished(kWait))
        return QString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The top-level windows on screen (mapped) of one process whose caption is
// name (exact) or begins with it. The process is told by the window's _NET_WM_PID,
// so other programs on the same display never count; windows created but not
// shown do not count either.
int windowsOf(const QProcess& process, const QString& name, bool exact) {
    const QString quoted = "\"" + name + (exact ? "\":" : "");
    int count = 0;
    for (const QString& line : runTool("xwininfo", {"-root", "-tree"}).split('\n')) {
        if (!line.contains(quoted))
            continue;
        const QString id = line.trimmed().section(' ', 0, 0);
        const QString pid = runTool("xprop", {"-id", id, "_NET_WM_PID"}).section('=', 1).trimmed();
        if (pid == QString::number(process.processId()) &&
            runTool("xwininfo", {"-id", id}).contains("IsViewable"))
            ++count;
    }
    return count;
}

// One installation folder with the program, maybe an "updater" beside it
// that records how it was started, and a separate working folder.
struct Installation {
    QTemporaryDir root;
    QString bin, work, run, record;

    // The working folder's settings point at the stand-in server, whose login
    // page passes the start's check, so a full start shows the main window.
    Installation(bool withUpdater, const std::string& serverUrl, const QString& binName = "bin") {
        bin = root.filePath(binName);
        work = root.filePath("work");
        run = root.filePath("run");
        record = root.filePath("updater-record.txt");
        QDir().mkpath(bin);
        QDir().mkpath(work);
        QDir().mkpath(run);
        QFile ini(work + "/setting.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write("[server]\r\nhost=" + QByteArray::fromStdString(serverUrl) + "\r\n");
        ini.close();
        QFile::copy(KELVARA_CLIENT_PATH, bin + "/kelvara");
        if (withUpdater) {
            QFile script(bin + "/updater");
            script.open(QIODevice::WriteOnly);
            script.write("#!/bin/sh\n{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done;"
                         " echo \"cwd=$(pwd)\"; } > '" + record.toUtf8() + ".tmp'\n"
                         "mv '" + record.toUtf8() + ".tmp' '" + record.toUtf8() + "'\n");
            script.setPermissions(script.permissions() | QFile::ExeOwner);
        }
    }

    // Starts the program with its own mark; stdout and stderr go to files.
    std::unique_ptr<QProcess> start(const QStringList& args, const QString& mark) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", run);
        env.insert("KV_PROCESS_MARK", mark);
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(work);
        process->setStandardOutputFile(root.filePath(mark + ".out"));
        process->setStandardErrorFile(root.filePath(mark + ".err"));
        process->start(bin + "/kelvara", args);
        process->waitForStarted(kWait);
        return process;
    }
};

QString newMark() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool alive(QProcess& p) { return p.state() == QProcess::Running; }

} // namespace

class ClientProcessTest : public QObject {
    Q_OBJECT
    kv::test::StandinServer server;
    std::string login() const { return server.url("/login"); }
private slots:
    void initTestCase();
    void handOffStartsUpdaterAndEnds_data();
    void handOffStartsUpdaterAndEnds();
    void runsInFull_data();
    void runsInFull();
    void secondInstanceIsRefused();
};

void ClientProcessTest::initTestCase() {
    QVERIFY2(!runTool("xwininfo", {"-root", "-tree"}).isEmpty(),
             "xwininfo and xprop (x11-utils) and a display are needed");
    QVERIFY(QFile::exists(KELVARA_CLIENT_PATH));
}

void ClientProcessTest::handOffStartsUpdaterAndEnds_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("binName");
    QTest::newRow("no argument") << QStringList{} << "bin";
    QTest::newRow("Startup") << QStringList{"Startup"} << "bin";
    QTest::newRow("STARTUP") << QStringList{"STARTUP"} << "bin";
    QTest::newRow("/startup") << QStringList{"/startup"} << "bin";
    QTest::newRow("startup second") << QStringList{"x", "startup"} << "bin";
    QTest::newRow("folder with blanks") << QStringList{} << "my client 2";
}

void ClientProcessTest::handOffStartsUpdaterAndEnds() {
    QFETCH(QStringList, args);
    QFETCH(QString, binName);
    Installation inst(true, login(), binName);
    const QString mark = newMark();
    auto client = inst.start(args, mark);
    QStringList engineSeen;
    // Sampled while the client lives: it must never start an engine process.
    while (!client->waitForFinished(20))
        engineSeen << kv::test::engineProcesses(mark);
    // Ended by itself: it never showed a window and ran no message loop.
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(inst.record), kWait);
    QCOMPARE(readAll(inst.record), "argc=0\ncwd=" + inst.work + "\n");
    engineSeen << kv::test::engineProcesses(mark);
    QCOMPARE(engineSeen, QStringList());
    QCOMPARE(readAll(inst.root.filePath(mark + ".out")), QString());
}

void ClientProcessTest::runsInFull_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("withUpdater");
    QTest::newRow("startup, updater present") << QStringList{"startup"} << true;
    QTest::newRow("startup and more, updater present") << QStringList{"startup", "x"} << true;
    QTest::newRow("no argument, no updater") << QStringList{} << false;
}

void ClientProcessTest::runsInFull() {
    QFETCH(QStringList, args);
    QFETCH(bool, withUpdater);
    Installation inst(withUpdater, login());
    const QString mark = newMark();
    auto client = inst.start(args, mark);
    QTRY_COMPARE_WITH_TIMEOUT(windowsOf(*client, kMainCaption, true), 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!kv::test::engineProcesses(mark).isEmpty(), kWait);
    QVERIFY(alive(*client));
    QVERIFY(!QFile::exists(inst.record));
    kv::test::stopProcess(*client);
}

void ClientProcessTest::secondInstanceIsRefused() {
    Installation inst(true, login());
    const QString firstMark = newMark(), secondMark = newMark();
    auto first = inst.start({"startup"}, firstMark);
    QTRY_COMPARE_WITH_TIMEOUT(windowsOf(*first, kMainCaption, true), 1, kWait);

    auto second = inst.start({"startup"}, secondMark);
    QTRY_COMPARE_WITH_TIMEOUT(windowsOf(*second, QStringLiteral("提示"), true), 1, kWait);
    // The second waits for its message box to be answered: no window of its
    // own, no engine, no hand-off; the first goes on as before.
    QVERIFY(alive(*second));
    QCOMPARE(windowsOf(*second, kMainCaption, false), 0);
    QCOMPARE(kv::test::engineProcesses(secondMark), QStringList());
    QVERIFY(!QFile::exists(inst.record));
    QVERIFY(alive(*first));

    // Nobody answers the box here; the process is ended instead.
    kv::test::stopProcess(*second);
    QVERIFY(alive(*first));
    // A window manager may still be restacking after the box went.
    QTRY_COMPARE_WITH_TIMEOUT(windowsOf(*first, kMainCaption, true), 1, kWait);
    kv::test::stopProcess(*first);
}

QTEST_GUILESS_MAIN(ClientProcessTest)
#include "client_process_test.moc"
