// The real updater program against the stand-in update host, one test per
// path. Its message boxes are found from outside by caption and process and
// confirmed with Enter (xdotool, tests/gui/updater/updater_run.h); the cancel
// button is pressed by its accelerator once the window holds the keyboard focus.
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
#include <unistd.h>

#include "tests/gui/updater/install_fixture.h"
#include "tests/gui/updater/updater_run.h"
#include "tests/support/standin_server.h"
#include "tests/support/zip_writer.h"

namespace fs = std::filesystem;
using kv::test::makeZip;
using kv::test::readFile;
using kv::test::writeFile;
using kv::test::ZipEntry;

namespace {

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
        kv::test::updater_run::start(process, *install, programUnderTest(),
                                     updateUrl.empty() ? server->url("/clientlastupdate") : updateUrl,
                                     inChild);
    }

    // Waits for the program to end (or for waitMs, when given), confirming each
    // box it shows; gives the captions of the boxes in order.
    QStringList finish(QProcess& process, int waitMs = 0) {
        return kv::test::updater_run::finish(process, waitMs).captions;
    }

    void offer(const std::string& packageUrl, const std::string& removal = "nothing.txt") {
        server->putFile("/clientlastupdate",
                        "<update><version>2.1.0.0</version><packages><p ver=\"1.0.0.0\" download=\"" +
                            packageUrl + "\">" + removal + "</p></packages></update>",
                        "text/xml");
    }

private slots:
    void initTestCase() {
        if (!kv::test::updater_run::desktopReady())
            return;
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
        auto cancelBoxUp = [&] { return !kv::test::updater_run::windowsOf(updater.processId(), QStringLiteral("提示")).isEmpty(); };
        for (int press = 0; press < 5 && !cancelBoxUp() && updater.state() == QProcess::Running; ++press) {
            const QStringList windows = kv::test::updater_run::windowsOf(updater.processId(), QStringLiteral("升级程序"));
            QCOMPARE(windows.size(), 1);
            kv::test::updater_run::pressCancel(windows.front());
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

    // What every build must refuse or report for what it is: user files in
    // the removal list, a package without end, one cut short, a full disk,
    // a client that cannot be started. One box, in Chinese first; the user's
    // files, the old client and no leftover package.
    void faultReportedAndNothingLost_data() {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("user files in the removal list")
            << QByteArray("removal") << QStringLiteral("提示: 升级内容会改动用户数据或安装文件夹以外的文件，已拒绝本次更新！");
        QTest::newRow("package without end")
            << QByteArray("endless") << QStringLiteral("提示: 升级包过大，已停止下载！");
        QTest::newRow("package cut short") << QByteArray("short") << QStringLiteral("提示: 请检查网络！");
        QTest::newRow("disk full") << QByteArray("full") << QStringLiteral("提示: 磁盘空间不足，升级包无法保存！");
        QTest::newRow("damaged package") << QByteArray("damaged") << QStringLiteral("error: 升级包安装失败，原有文件未作改动！");
    }
    void faultReportedAndNothingLost() {
        QFETCH(QByteArray, fault);
        QFETCH(QString, message);
        std::string mounted;
        if (fault == "full") {
            // The installation folder on a file system of its own with
            // room for the programs and a quarter of the package.
            if (::geteuid() != 0)
                QSKIP("a small file system of its own needs root (mount -t tmpfs)");
            mounted = install->folder();
            const auto room = fs::file_size(programUnderTest()) +
                              fs::file_size(InstallFolder::recordingClient()) + (256 << 10);
            const std::string mount = "mount -t tmpfs -o size=" + std::to_string(room / 1024 + 1) +
                                      "k kv-full '" + mounted + "'";
            QCOMPARE(std::system(mount.c_str()), 0);
            fs::copy_file(InstallFolder::recordingClient(), install->path("kelvara"));
        }
        writeFile(install->path("setting.ini"), "[server]\r\nhost=http://recruit.example\r\n");
        writeFile(install->path("upload_history.db"), "history");
        std::string incompressible(1 << 20, '\0');
        for (std::size_t i = 0; i < incompressible.size(); ++i)
            incompressible[i] = char((i * 2654435761u) >> 13);
        server->putFile("/store/p.zip", makeZip({ZipEntry::windowsFile("kelvara", newClient("new"), true),
                                                 ZipEntry::file("big.bin", incompressible)}));
        const std::string mode = fault == "removal" ? "" : "?mode=" + fault.toStdString();
        offer(server->url("/packages/p.zip" + (fault == "full" ? "" : mode)),
              fault == "removal" ? "setting.ini,upload_history.db" : "nothing.txt");
        QProcess updater;
        start(updater);
        const kv::test::updater_run::Finished finished = kv::test::updater_run::finish(updater);
        const bool clean = !fs::exists(install->path("update.zip")) || fault == "damaged";
        const std::string client = readFile(install->path("kelvara"));
        const std::string settings = readFile(install->path("setting.ini"));
        const bool bigInstalled = fs::exists(install->path("big.bin"));
        const std::string started = install->started();
        if (!mounted.empty())
            std::system(("umount '" + mounted + "'").c_str());
        QCOMPARE(settings, std::string("[server]\r\nhost=http://recruit.example\r\n"));
        QCOMPARE(client, InstallFolder::clientBytes());
        QVERIFY(!bigInstalled);
        QVERIFY2(clean, "a package that did not arrive whole, or was refused, was left behind");
        QCOMPARE(started, std::string("startup\n"));
        QCOMPARE(finished.texts.size(), 1);
        QVERIFY2(finished.texts[0].startsWith(message), qPrintable(finished.texts[0]));
    }

    // A client that is not a program after the update: the user is told, and
    // the updater ends instead of waiting for ever.
    void clientThatCannotStartAfterUpdate() {
        server->putFile("/store/p.zip", makeZip({ZipEntry::file("kelvara", "not a program", true)}));
        offer(server->url("/packages/p.zip"));
        QProcess updater;
        start(updater);
        const kv::test::updater_run::Finished finished = kv::test::updater_run::finish(updater);
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit); // it ended, nobody killed it
        QCOMPARE(finished.texts.size(), 2);
        QCOMPARE(finished.texts[0], QStringLiteral("提示: 升级成功！"));
        QVERIFY2(finished.texts[1].startsWith(QStringLiteral("提示: 无法启动客户端程序！")),
                 qPrintable(finished.texts[1]));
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
