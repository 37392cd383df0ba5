// The keyed updater program (the test keys compiled in) against update sets a
// hostile network could serve. Whatever is wrong, nothing is installed, every
// old file stays byte for byte, nothing is left behind, one Chinese message
// says which check failed, and the old client is started. Sets signed with
// either compiled-in key install, and so does an unsigned set on an unkeyed build.
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "tests/gui/updater/install_fixture.h"
#include "tests/gui/updater/updater_run.h"
#include "common/text/hex_text.h"
#include "tests/support/signed_documents.h"
#include "tests/support/standin_server.h"
#include "tests/support/test_keys.h"
#include "tests/support/zip_writer.h"

namespace fs = std::filesystem;
namespace run = kv::test::updater_run;
namespace keys = kv::test::keys;
using kv::test::makeZip;
using kv::test::readFile;
using kv::test::writeFile;
using kv::test::ZipEntry;

namespace {

// The refusal texts: each hostileSetRefused row names one of them, and the test only checks that
// the box text starts with it after the caption prefix, so any detail the updater appends is not
// compared.
const QString kSignature = QStringLiteral("升级信息没有有效的签名，已拒绝本次更新！");
const QString kSizeOrHash = QStringLiteral("升级包的大小或校验值与升级信息不符，已拒绝本次更新！");
const QString kNetwork = QStringLiteral("请检查网络！");
const QString kOlder = QStringLiteral("升级包的版本低于已安装的版本，已拒绝本次更新！");
const QString kClientVersion = QStringLiteral("升级包中客户端的版本与升级信息不符，已拒绝本次更新！");
const QString kExpired = QStringLiteral("升级信息已过期，已拒绝本次更新！");
const QString kExpiredNotice = QStringLiteral("升级信息已过期，暂时无法检查更新。客户端将照常启动。");
const QString kProduct = QStringLiteral("升级信息不属于本产品，已拒绝本次更新！");
const QString kUserData = QStringLiteral("升级内容会改动用户数据或安装文件夹以外的文件，已拒绝本次更新！");

// One release as the publisher would sign it, and what a hostile network
// changes of it.
struct Release {
    // Kept equal to version by default; row 14 changes only this, so the package's client record
    // disagrees with the signed version.
    std::array<std::uint16_t, 4> client{2, 1, 0, 0}; // the package's client's version record
    std::string version = "2.1.0.0";                 // the document's "version"
    // When set, publish writes the <version> element after the <packages> list instead of before
    // it.
    bool versionAfterList = false;
    std::string removal = "old.dll";
    std::string product = "kelvara";
    // Thirty days ahead by default; rows 15 and 16 set it to yesterday.
    std::string expires = kv::test::dayFromToday(30);
    std::string query; // appended to the package's address: how the host serves it
    // A view, so the text it refers to must outlive publish; signedSetInstalled keeps that text in
    // a local string.
    std::string_view key = keys::demo_sec;
    std::vector<ZipEntry> extra; // more entries in the package
    // After signing: the document changed, the signature replaced, other bytes served.
    std::function<void(std::string& document)> tamper;
    // Run on the signature after signing; clearing it means no .sig file is published.
    std::function<void(std::string& signature)> resign;
    // Bytes served in place of the package, while the document still announces the size and hash
    // of packageOf's bytes.
    std::optional<std::string> served;
};

using Files = std::map<std::string, std::string>;

// Every file below folder by its relative path, but the program itself and the
// record of the client's starts.
Files filesIn(const std::string& folder) {
    Files files;
    // Folders are recorded as "<folder>", so a folder that is added or removed also makes the
    // comparison fail.
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(e.path(), folder).generic_string();
        // started.txt is left out because the client's start writes it, which the tests expect
        // even when nothing is installed.
        if (name == "updater" || name == "started.txt")
            continue;
        files[name] = e.is_regular_file() ? readFile(e.path().string()) : std::string("<folder>");
    }
    return files;
}

} // namespace

class SignedUpdateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kv::test::StandinServer> server;
    std::unique_ptr<InstallFolder> install;

    // The package's client entry carries the version record of r.client, so the updater can
    // compare it with the signed version.
    std::string packageOf(const Release& r) const {
        std::vector<ZipEntry> entries{
            ZipEntry::windowsFile("kelvara", InstallFolder::clientBytes(r.client[0], r.client[1],
                                                                        r.client[2], r.client[3]),
                                  true),
            ZipEntry::file("new.dll", "new")};
        // Extra entries come after the two standard ones; row 20 uses this to ship
        // upload_history.db.
        entries.insert(entries.end(), r.extra.begin(), r.extra.end());
        return makeZip(entries);
    }

    // Stores the document, its signature and the package on the update host.
    void publish(const Release& r) {
        const std::string package = packageOf(r);
        server->putFile("/store/u.zip", r.served.value_or(package));
        const std::string version = "<version>" + r.version + "</version>";
        // Size and sha256 always describe packageOf(r), never r.served, so a swapped package fails
        // the hash check rather than the signature check.
        std::string document =
            "<update product=\"" + r.product + "\" expires=\"" + r.expires + "\">\n  " +
            (r.versionAfterList ? "" : version) + "\n  <packages>\n    <p ver=\"1.0.0.0\" download=\"" +
            server->url("/packages/u.zip" + r.query) + "\" size=\"" + std::to_string(package.size()) +
            "\" sha256=\"" + kv::sha256Text(package) + "\">" + r.removal +
            "</p>\n  </packages>\n  " + (r.versionAfterList ? version : "") + "\n</update>\n";
        // The signature covers the untampered document, so any later edit by tamper leaves it
        // invalid.
        std::string signature = kv::test::signatureOf(document, r.key);
        if (r.tamper)
            r.tamper(document);
        if (r.resign)
            r.resign(signature);
        server->putFile("/clientlastupdate", document, "text/xml");
        // An empty signature means no .sig file at all, the case of row 0 and of the unkeyed test.
        if (!signature.empty())
            server->putFile("/clientlastupdate.sig", signature);
    }

    run::Finished update(const std::string& program) {
        QProcess updater;
        run::start(updater, *install, program, server->url("/clientlastupdate"));
        return run::finish(updater);
    }

    // old.dll is the file the removal list names, while setting.ini and upload_history.db are the
    // user's files that rows 19 and 20 try to touch.
    void oldInstallation() {
        writeFile(install->path("old.dll"), "old");
        writeFile(install->path("setting.ini"), "[server]\r\nhost=http://recruit.example\r\n");
        writeFile(install->path("upload_history.db"), "the user's history");
    }

private slots:
    void initTestCase() {
        if (!kv::test::updater_run::desktopReady())
            return;
        server = std::make_unique<kv::test::StandinServer>();
    }
    void init() {
        // Clears what the previous row published.
        server->reset();
        install = std::make_unique<InstallFolder>();
        oldInstallation();
    }
    void cleanup() { install.reset(); }

    void hostileSetRefused_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("message");
        const auto add = [](const char* name, int row, const QString& message) {
            QTest::newRow(name) << row << message;
        };
        add("no signature", 0, kSignature);
        add("signed with a foreign key", 1, kSignature);
        add("malformed signature", 2, kSignature);
        add("oversized signature", 3, kSignature);
        add("version changed after signing", 4, kSignature);
        add("address changed after signing", 5, kSignature);
        add("removal list changed after signing", 6, kSignature);
        add("package swapped", 7, kSizeOrHash);
        add("package bytes changed", 8, kSizeOrHash);
        add("package truncated, announced so", 9, kSizeOrHash);
        add("package cut short", 10, kNetwork);
        add("package without end", 11, kSizeOrHash);
        add("package lying about its length", 12, kSizeOrHash);
        add("older release replayed", 13, kOlder);
        add("client version differs from the signed one", 14, kClientVersion);
        add("expired, update offered", 15, kExpired);
        add("expired, up to date", 16, kExpiredNotice);
        add("another product", 17, kProduct);
        add("another release's package", 18, kSizeOrHash);
        add("user files in the removal list", 19, kUserData);
        add("user files in the package", 20, kUserData);
    }
    void hostileSetRefused() {
        QFETCH(int, row);
        QFETCH(QString, message);
        Release r;
        switch (row) {
        case 0: r.resign = [](std::string& s) { s.clear(); }; break;
        case 1: r.key = keys::foreign_sec; break;
        case 2: r.resign = [](std::string& s) { s = "untrusted comment: x\nnot a signature\n"; }; break;
        // 5000 newlines are appended to an otherwise valid signature.
        case 3: r.resign = [](std::string& s) { s += std::string(5000, '\n'); }; break;
        case 4: r.tamper = [](std::string& d) { d.replace(d.find("2.1.0.0"), 7, "9.0.0.0"); }; break;
        // 15 is the length of "/packages/u.zip".
        case 5: r.tamper = [](std::string& d) { d.replace(d.find("/packages/u.zip"), 15, "/packages/x.zip"); }; break;
        // 9 is the length of ">old.dll<"; the brackets keep the match on the whole list text.
        case 6: r.tamper = [](std::string& d) { d.replace(d.find(">old.dll<"), 9, ">setting.ini<"); }; break;
        case 7: r.served = makeZip({ZipEntry::file("kelvara", "someone else's program", true)}); break;
        case 8: r.query = "?mode=damaged"; break;
        case 9: r.query = "?mode=truncated"; break;
        case 10: r.query = "?mode=short"; break;
        case 11: r.query = "?mode=endless"; break;
        case 12: r.query = "?mode=longer"; break;
        case 13: r.version = "1.9.0.0", r.versionAfterList = true, r.client = {1, 9, 0, 0}; break;
        case 14: r.client = {1, 9, 0, 0}; break;
        case 15: r.expires = kv::test::dayFromToday(-1); break;
        case 16: r.expires = kv::test::dayFromToday(-1), r.version = "2.0.0.0"; break;
        case 17: r.product = "another"; break;
        case 18: {
            Release other;
            other.client = {2, 2, 0, 0};
            r.served = packageOf(other);
            break;
        }
        case 19: r.removal = "old.dll,setting.ini"; break;
        case 20: r.extra = {ZipEntry::file("upload_history.db", "empty history")}; break;
        }
        publish(r);
        // Taken after publish and before the run, so it compares only what the updater changes.
        const Files before = filesIn(install->folder());
        const run::Finished finished = update(KV_KEYED_UPDATER);
        QCOMPARE(finished.captions, QStringList{QStringLiteral("提示")});
        QCOMPARE(finished.texts.size(), 1);
        QVERIFY2(finished.texts[0].startsWith(QStringLiteral("提示: ") + message),
                 qPrintable(finished.texts[0]));
        // The recording client appends its arguments as one line; "startup\n" means the old client
        // started once with the argument "startup". QTRY waits because the start happens after the
        // updater ends.
        QTRY_COMPARE(install->started(), std::string("startup\n"));
        QCOMPARE(filesIn(install->folder()), before);
        QVERIFY(!fs::exists(install->path("new.dll")));
    }

    void signedSetInstalled_data() {
        QTest::addColumn<QByteArray>("key");
        // The key text rides in a QByteArray because a test column cannot hold a string_view.
        QTest::newRow("active key") << QByteArray(keys::demo_sec.data(), keys::demo_sec.size());
        QTest::newRow("backup key") << QByteArray(keys::backup_sec.data(), keys::backup_sec.size());
    }
    void signedSetInstalled() {
        QFETCH(QByteArray, key);
        Release r;
        const std::string keyText = key.toStdString();
        // r.key views keyText, which lives until the end of this function.
        r.key = keyText;
        publish(r);
        const run::Finished finished = update(KV_KEYED_UPDATER);
        QCOMPARE(finished.texts, QStringList{QStringLiteral("提示: 升级成功！")});
        QTRY_COMPARE(install->started(), std::string("startup\n"));
        QCOMPARE(readFile(install->path("kelvara")), InstallFolder::clientBytes(2, 1, 0, 0));
        QCOMPARE(readFile(install->path("new.dll")), std::string("new"));
        QVERIFY(!fs::exists(install->path("old.dll")));
        QCOMPARE(readFile(install->path("upload_history.db")), std::string("the user's history"));
        // Neither the downloaded package nor the staging folder may remain after a successful
        // installation.
        QVERIFY(!fs::exists(install->path("update.zip")));
        QVERIFY(!fs::exists(install->path(".kv-staging")));
    }

    // An unkeyed build takes the set as it comes, signed or not.
    void unsignedSetInstalledByUnkeyedBuild() {
        Release r;
        // No .sig file is published, yet the unkeyed build still installs the set.
        r.resign = [](std::string& s) { s.clear(); };
        publish(r);
        const run::Finished finished = update(KV_UNKEYED_UPDATER);
        QCOMPARE(finished.texts, QStringList{QStringLiteral("提示: 升级成功！")});
        QTRY_COMPARE(install->started(), std::string("startup\n"));
        QCOMPARE(readFile(install->path("new.dll")), std::string("new"));
        QVERIFY(!fs::exists(install->path("old.dll")));
    }
};

QTEST_GUILESS_MAIN(SignedUpdateTest)
#include "signed_update_test.moc"
