// The real updater program against the stand-in update host, one test per
// path. Its message boxes are found from outside by caption and process and
// confirmed with Enter (xdotool); the cancel button is pressed by its
// accelerator once the window holds the keyboard focus.
// KV_UPDATER_UNDER_TEST, when set, names another build of the program to test
// (an older one, to see a fault these tests catch).
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

#include "tests/gui/updater/install_fixture.h"
#include "tests/support/standin_server.h"
#include "tests/unit/updater/zip_writer.h"

namespace fs = std::filesystem;
using kv::test::makeZip;
using kv::test::readFile;
using kv::test::writeFile;
using kv::test::ZipEntry;

namespace {

QStringList xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The process's visible windows with exactly this caption (compared here:
// xdotool's own pattern match does not handle these texts reliably).
QStringList windowsOf(qint64 pid, const QString& caption) {
    QStringList found;
    for (const QString& id : xdotool({"search", "--onlyvisible", "--pid", QString::number(pid), "--name", "."}))
        if (xdotool({"getwindowname", id}).value(0) == caption)
            found << id;
    return found;
}

// Presses the cancel button of the updater's window by its accelerator Alt+C.
// Without a window manager nothing gives a window the input focus, and a Qt
// window without it is not active, so its accelerators do not fire: the focus
// is set first. The key goes to that window only, whoever else is on the display.
void pressCancel(const QString& window) {
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--window", window, "alt+c"});
}

std::string programUnderTest() {
    const QByteArray other = qgetenv("KV_UPDATER_UNDER_TEST");
    return other.isEmpty() ? std::string(KV_UPDATER_PROGRAM) : other.toStdString();
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

mode_t bitsOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// The client again with something appended: it still runs, and it is not the old file.
std::string newClient(const std::string& mark) { return InstallFolder::clientBytes() + "\n" + mark; }

// Packages whose fault lies behind entries that replace "b.dll" and "kelvara"
// (in archive order and in name order).
std::vector<ZipEntry> faultyPackage(const QByteArray& fault) {
    std::vector<ZipEntry> entries{ZipEntry::file("b.dll", "new b"),
                                  ZipEntry::windowsFile("kelvara", newClient("new"), true)};
    if (fault == "file and folder") {
        entries.push_back(ZipEntry::file("lib", "a file"));
        entries.push_back(ZipEntry::file("lib/x.so", "below the file"));
    } else if (fault == "long path") {
        std::string path = "zzz/"; // with the folder, beyond 4096 bytes
        for (int i = 0; i < 21; ++i)
            path += std::string(200, 'p') + "/";
        entries.push_back(ZipEntry::file(path + "f.txt", "too deep"));
    } else if (fault == "more than declared") {
        entries.push_back(ZipEntry::zeros("big.bin", 256 << 20).declaring(4096));
    } else if (fault == "beyond free space") {
        entries.push_back(ZipEntry::file("huge.bin", "hello").declaring((1ull << 50) + 5));
    }
    return entries;
}

} // namespace

class UpdaterProcessTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kv::test::StandinServer> server;
    std::unique_ptr<InstallFolder> install;

    // inChild runs in the started process before the program (limits, mask).
    void start(QProcess& process, const std::string& updateUrl = "",
               const std::function<void()>& inChild = {}) {
        if (!fs::exists(install->path("updater")))
            fs::copy_file(programUnderTest(), install->path("updater"));
        const QString runtime = QString::fromStdString(install->root() + "/run");
        QDir().mkpath(runtime); // the single-instance lock lives here
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELVARA_UPDATE_URL", QString::fromStdString(
                                             updateUrl.empty() ? server->url("/clientlastupdate") : updateUrl));
        env.insert("XDG_RUNTIME_DIR", runtime);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(install->folder()));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setProgram(QString::fromStdString(install->path("updater")));
        if (inChild)
            process.setChildProcessModifier(inChild);
        // Xvfb now and then refuses a new connection while the helper tools
        // come and go; a program that could not open its window ends at once
        // with status 1, and is started again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            process.start();
            QVERIFY(process.waitForStarted());
            if (!process.waitForFinished(400) || process.exitCode() != 1)
                return;
        }
    }

    // Waits for the program to end (or for waitMs, when given), confirming each
    // box it shows; gives the captions of the boxes in order.
    QStringList finish(QProcess& process, int waitMs = 0) {
        const int timeoutMs = waitMs > 0 ? waitMs : 30000;
        QStringList captions;
        std::map<QString, qint64> pressed; // window -> when Enter was last sent
        QElapsedTimer clock;
        clock.start();
        while (process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
            for (const QString& caption : {QStringLiteral("提示"), QStringLiteral("error")}) {
                for (const QString& id : windowsOf(process.processId(), caption)) {
                    const auto it = pressed.find(id);
                    if (it == pressed.end())
                        captions << caption;
                    else if (clock.elapsed() - it->second < 1000)
                        continue; // give the box time to go
                    pressed[id] = clock.elapsed();
                    xdotool({"key", "--window", id, "Return"});
                    // Under a window manager the box closes on the press and
                    // the release to its window fails: release the key for
                    // good, or its auto-repeat answers the next box too.
                    xdotool({"keyup", "Return"});
                }
            }
            process.waitForFinished(250);
        }
        if (waitMs == 0 && process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            qWarning("the updater did not end");
        }
        return captions;
    }

    void offer(const std::string& packageUrl, const std::string& removal = "nothing.txt") {
        server->putFile("/clientlastupdate",
                        "<update><version>2.1.0.0</version><packages><p ver=\"1.0.0.0\" download=\"" +
                            packageUrl + "\">" + removal + "</p></packages></update>",
                        "text/xml");
    }

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QFAIL("xdotool is needed to answer the updater's message boxes (apt-get install xdotool)");
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run under xvfb-run)");
        server = std::make_unique<kv::test::StandinServer>();
    }
    void init() {
        server->reset();
        install = std::make_unique<InstallFolder>();
    }
    void cleanup() { install.reset(); }

    void upToDate() {
        server->putFile("/clientlastupdate", "<u><version>2.0.0.0</version></u>", "text/xml");
        QProcess updater;
        start(updater);
        QCOMPARE(finish(updater), QStringList());
        QCOMPARE(updater.exitCode(), 0);
        QTRY_COMPARE(install->started(), std::string("startup\n"));
    }

    void updateInstalled() {
        writeFile(install->path("old.dll"), "old");
        fs::create_directories(install->path("oldfolder/x"));
        server->putFile("/store/u.zip",
                        makeZip({ZipEntry::windowsFile("kelvara", InstallFolder::clientBytes(), true),
                                 ZipEntry::file("plugins/deep/new.so", "new", true),
                                 ZipEntry::file("notes.txt", "notes", false)}));
        offer(server->url("/packages/u.zip"), "old.dll,oldfolder");
        QProcess updater;
        start(updater);
        QCOMPARE(finish(updater), QStringList{QStringLiteral("提示")}); // "升级成功！"
        QCOMPARE(readFile(install->path("plugins/deep/new.so")), std::string("new"));
        QCOMPARE(readFile(install->path("notes.txt")), std::string("notes"));
        QVERIFY(!fs::exists(install->path("old.dll")));
        QVERIFY(!fs::exists(install->path("oldfolder")));
        QVERIFY(!fs::exists(install->path("update.zip")));
        QTRY_COMPARE(install->started(), std::string("startup\n"));
    }

    void notSupported() {
        server->putFile("/clientlastupdate",
                        "<u><version>3.0.0.0</version><l><e ver=\"2.5.0.0\" download=\"x\">a</e></l></u>",
                        "text/xml");
        QProcess updater;
        start(updater);
        QCOMPARE(finish(updater), QStringList());
        QTRY_COMPARE(install->started(), std::string("startup\n"));
    }

    void serverUnreachable() {
        QProcess updater;
        start(updater, "http://127.0.0.1:1/clientlastupdate");
        QCOMPARE(finish(updater), QStringList{QStringLiteral("提示")}); // "无法连接到升级服务器！"
        QTRY_COMPARE(install->started(), std::string("startup\n"));
    }

    void damagedArchive() {
        server->putFile("/store/bad.zip",
                        makeZip({ZipEntry::file("kelvara", "must not be installed"),
                                 ZipEntry::file("data.bin", std::string(100'000, 'd'))}));
        offer(server->url("/packages/bad.zip?mode=damaged"), "kelvara");
        QProcess updater;
        start(updater);
        QCOMPARE(finish(updater), QStringList{QStringLiteral("error")}); // no "升级成功！"
        QVERIFY(fs::exists(install->path("update.zip")));
        QVERIFY(!fs::exists(install->path("data.bin")));
        QCOMPARE(readFile(install->path("kelvara")), InstallFolder::clientBytes());
        QTRY_COMPARE(install->started(), std::string("startup\n"));
    }

    // Every fault is found before the first file is replaced: the old files,
    // nothing new, no staging left, the package kept, the client started.
    // The program runs under a 64 MiB file size limit, far above what a
    // sound package here writes: an entry that inflates beyond its declared
    // size must be stopped long before it, not by the system.
    void faultyPackageChangesNothing_data() {
        QTest::addColumn<QByteArray>("fault");
        for (const char* fault :
             {"file and folder", "long path", "more than declared", "beyond free space"})
            QTest::newRow(fault) << QByteArray(fault);
    }
    void faultyPackageChangesNothing() {
        QFETCH(QByteArray, fault);
        writeFile(install->path("b.dll"), "old b");
        server->putFile("/store/f.zip", makeZip(faultyPackage(fault)));
        offer(server->url("/packages/f.zip"), "b.dll");
        QProcess updater;
        start(updater, "", [] {
            const rlimit limit{64 << 20, 64 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        QCOMPARE(finish(updater), QStringList{QStringLiteral("error")});
        QTRY_COMPARE(install->started(), std::string("startup\n"));
        QCOMPARE(readFile(install->path("b.dll")), std::string("old b"));
        QCOMPARE(readFile(install->path("kelvara")), InstallFolder::clientBytes());
        QCOMPARE(namesIn(install->folder()),
                 (std::set<std::string>{"b.dll", "kelvara", "started.txt", "update.zip",
                                        "updater"}));
    }

    // Names that the installation might have used for itself, or made too
    // long, are installed like any other.
    void namesLikeTemporaryNamesInstalled() {
        const std::string longName(250, 'n');
        server->putFile("/store/n.zip",
                        makeZip({ZipEntry::windowsFile("kelvara", newClient("new"), true),
                                 ZipEntry::file(".kelvara.kv-update", "not the client"),
                                 ZipEntry::file(longName, "a long name", true)}));
        offer(server->url("/packages/n.zip"));
        QProcess updater;
        start(updater);
        QCOMPARE(finish(updater), QStringList{QStringLiteral("提示")}); // "升级成功！"
        QTRY_COMPARE(install->started(), std::string("startup\n"));
        QCOMPARE(readFile(install->path("kelvara")), newClient("new"));
        QCOMPARE(readFile(install->path(".kelvara.kv-update")), std::string("not the client"));
        QCOMPARE(readFile(install->path(longName)), std::string("a long name"));
        QCOMPARE(namesIn(install->folder()),
                 (std::set<std::string>{"kelvara", ".kelvara.kv-update", longName, "started.txt",
                                        "updater"}));
    }

    // New files get the package's bits less the creation mask; replaced
    // files keep theirs.
    void creationMaskRespected() {
        writeFile(install->path("conf.ini"), "old conf");
        fs::permissions(install->path("conf.ini"), fs::perms(0600));
        server->putFile("/store/m.zip",
                        makeZip({ZipEntry::file("tool", "t").withMode(0777),
                                 ZipEntry::file("data.txt", "d").withMode(0666),
                                 ZipEntry::file("plugins/x.so", "x").withMode(0755),
                                 ZipEntry::file("conf.ini", "new conf").withMode(0666),
                                 ZipEntry::windowsFile("kelvara", newClient("new"), true)}));
        offer(server->url("/packages/m.zip"));
        QProcess updater;
        start(updater, "", [] { ::umask(022); });
        QCOMPARE(finish(updater), QStringList{QStringLiteral("提示")});
        QTRY_COMPARE(install->started(), std::string("startup\n"));
        QCOMPARE(bitsOf(install->path("tool")), mode_t(0755));
        QCOMPARE(bitsOf(install->path("data.txt")), mode_t(0644));
        QCOMPARE(bitsOf(install->path("plugins")), mode_t(0755));
        QCOMPARE(bitsOf(install->path("plugins/x.so")), mode_t(0755));
        QCOMPARE(bitsOf(install->path("conf.ini")), mode_t(0600));
        QCOMPARE(readFile(install->path("conf.ini")), std::string("new conf"));
        QCOMPARE(bitsOf(install->path("kelvara")), mode_t(0755));
    }

    // An installation killed while old and new files stood side by side: the
    // next run of the program puts the old files back before it installs its
    // own package, and leaves nothing of the killed run.
    void interruptedReplacementUndoneByNextRun() {
        writeFile(install->path("old.dll"), "old");
        const std::vector<ZipEntry> killed{
            ZipEntry::windowsFile("kelvara", newClient("killed"), true),
            ZipEntry::file("old.dll", "from the killed run"),
            ZipEntry::file("a-only/new.txt", "from the killed run")};
        bool midway = false;
        for (int step = 1; step < 10 && !midway; ++step) {
            writeFile(install->path("update.zip"), makeZip(killed));
            QProcess run;
            run.start(QStringLiteral(KV_INTERRUPTED_INSTALL),
                      {QString::fromStdString(install->folder()), QString::number(step)});
            QVERIFY(run.waitForFinished(10000));
            QCOMPARE(run.exitStatus(), QProcess::CrashExit); // killed
            midway = readFile(install->path("old.dll")) == "from the killed run" &&
                     !fs::exists(install->path("a-only/new.txt"));
        }
        QVERIFY2(midway, "no step left a replaced library while other files were still to come");
        server->putFile("/store/next.zip",
                        makeZip({ZipEntry::windowsFile("kelvara", newClient("next"), true),
                                 ZipEntry::file("b-only.txt", "next")}));
        offer(server->url("/packages/next.zip"));
        QProcess updater;
        start(updater);
        QCOMPARE(finish(updater), QStringList{QStringLiteral("提示")});
        QTRY_COMPARE(install->started(), std::string("startup\n"));
        QCOMPARE(readFile(install->path("kelvara")), newClient("next"));
        QCOMPARE(readFile(install->path("old.dll")), std::string("old"));
        QCOMPARE(readFile(install->path("b-only.txt")), std::string("next"));
        QCOMPARE(namesIn(install->folder()),
                 (std::set<std::string>{"b-only.txt", "kelvara", "old.dll", "started.txt",
                                        "updater"}));
    }

    void cancelDuringStalledTransfer() {
        server->putFile("/store/s.zip",
                        makeZip({ZipEntry::file("kelvara", "must not be installed"),
                                 ZipEntry::file("data.bin", std::string(100'000, 's'))}));
        offer(server->url("/packages/s.zip?mode=stall"));
        QProcess updater;
        start(updater);
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("/packages/s.zip"), 1, 10000);
        QCOMPARE(updater.state(), QProcess::Running);
        QCOMPARE(install->started(), std::string());
        // The button shows at the window's next tick after the transfer starts;
        // until then the accelerator finds nothing, so it is pressed again
        // until the cancel's box is up. A press restarts the one-second tick
        // that shows the box: each one is given a few seconds first.
        auto cancelBoxUp = [&] { return !windowsOf(updater.processId(), QStringLiteral("提示")).isEmpty(); };
        for (int press = 0; press < 5 && !cancelBoxUp() && updater.state() == QProcess::Running; ++press) {
            const QStringList windows = windowsOf(updater.processId(), QStringLiteral("升级程序"));
            QCOMPARE(windows.size(), 1);
            pressCancel(windows.front());
            QElapsedTimer clock;
            clock.start();
            while (!cancelBoxUp() && clock.elapsed() < 3000)
                updater.waitForFinished(250);
        }
        QCOMPARE(finish(updater), QStringList{QStringLiteral("提示")}); // "更新被取消！"
        QCOMPARE(updater.state(), QProcess::NotRunning);
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QCOMPARE(updater.exitCode(), 0);
        QCOMPARE(server->requestCount("/packages/s.zip"), 1);
        QCOMPARE(readFile(install->path("kelvara")), InstallFolder::clientBytes());
        QVERIFY(!fs::exists(install->path("data.bin")));
        QTRY_COMPARE(install->started(), std::string("startup\n")); // once, "startup" first
    }

    void missingClient() {
        install = std::make_unique<InstallFolder>(false);
        QProcess updater;
        start(updater);
        QCOMPARE(finish(updater), QStringList{QStringLiteral("提示")}); // "没有发现文件！"
        QCOMPARE(updater.exitCode(), 0);
        QCOMPARE(server->requestCount("/clientlastupdate"), 0);
        QCOMPARE(install->started(), std::string());
    }

    void secondInstance() {
        server->putFile("/store/s.zip", makeZip({ZipEntry::file("data.bin", std::string(100'000, 's'))}));
        offer(server->url("/packages/s.zip?mode=stall"));
        QProcess first;
        start(first);
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("/packages/s.zip"), 1, 10000);
        QProcess second;
        start(second);
        // "升级程序正在运行，请不要重复执行", then the second one ends.
        QCOMPARE(finish(second), QStringList{QStringLiteral("提示")});
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running); // not disturbed
        QCOMPARE(server->requestCount("/clientlastupdate"), 1);
        QCOMPARE(install->started(), std::string());
        first.kill();
        first.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(UpdaterProcessTest)
#include "updater_process_test.moc"
