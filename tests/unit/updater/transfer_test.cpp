// The document fetch and the package transfer against the stand-in update host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#ifdef __linux__
#include <unistd.h>
#endif

#include "common/text/ansi.h"
#include "common/text/hex_text.h"
#include "tests/support/signed_documents.h"
#include "tests/support/standin_server.h"
#include "tests/support/test_keys.h"
#include "updater/core/check_update.h"
#include "updater/core/document_fetch.h"
#include "updater/core/package_transfer.h"
#include "updater/core/percent_text.h"

namespace fs = std::filesystem;
using namespace kv::updater;

namespace {

// The path as the updater holds it: the system's 8-bit code page on Windows
// (GBK under code page 936), the file system's own bytes elsewhere.
std::string systemPath(const fs::path& path) {
#ifdef _WIN32
    return kv::wideToAnsi(path.u16string());
#else
    return path.string();
#endif
}

// Whether the 8-bit code page can name the path at all.
bool codePageHolds(const fs::path& path) {
#ifdef _WIN32
    return kv::ansiToWide(systemPath(path)) == path.u16string();
#else
    (void)path;
    return true;
#endif
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void setVariable(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value); // "" removes it
#else
    if (*value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

kv::test::StandinServer& server() {
    static kv::test::StandinServer s;
    return s;
}

// Records the notifications as a script: "B<total>", "P<received>", "E".
struct Recorder {
    std::vector<std::string> events;
    std::int64_t lastReceived = -1;
    bool monotonic = true;
    TransferNotifications notifications(bool beginNeedsLength = true) {
        TransferNotifications n;
        n.begin = [this, beginNeedsLength](std::int64_t total) {
            events.push_back("B" + std::to_string(total));
            if (beginNeedsLength)
                percentText(total, 0); // as the window's handler does
        };
        n.progress = [this](std::int64_t received) {
            monotonic = monotonic && received > lastReceived;
            lastReceived = received;
        };
        n.end = [this](const TransferOutcome&) {
            if (lastReceived >= 0)
                events.push_back("P" + std::to_string(lastReceived));
            events.push_back("E");
        };
        return n;
    }
};

class Transfer : public ::testing::Test {
protected:
    void SetUp() override {
        server().reset();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::random_device random;
        do
            folder = fs::temp_directory_path() /
                     ("kv-transfer-" + name + "-" + std::to_string(random()));
        while (!fs::create_directory(folder));
        packageFile = folder / "update.zip";
        package = systemPath(packageFile);
        body = std::string(100'000, 'x');
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = char('a' + i % 26);
        server().putFile("/store/p.zip", body);
    }
    void TearDown() override { fs::remove_all(folder); }

    TransferOutcome fetch(const std::string& query) {
        return transferPackage(server().url("/packages/p.zip" + query), package,
                               recorder.notifications());
    }

    fs::path folder;
    fs::path packageFile;
    std::string package; // as the updater names it
    std::string body;
    Recorder recorder;
};

TEST_F(Transfer, WholeBodyIsWrittenWithBeginProgressEnd) {
    writeFile(packageFile, std::string(300'000, 'L')); // leftover of an earlier run, longer
    const TransferOutcome r = fetch("?block=7000");
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(readFile(packageFile), body); // replaced, never extended
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"B100000", "P100000", "E"}));
    EXPECT_TRUE(recorder.monotonic);
}

TEST_F(Transfer, ErrorStatusAndRedirectPassThroughButAreNotWritten) {
    for (const char* mode : {"?mode=status", "?mode=redirect"}) {
        recorder = Recorder{};
        writeFile(packageFile, "leftover");
        const TransferOutcome r = fetch(mode);
        EXPECT_FALSE(r.ok()) << mode;
        EXPECT_EQ(readFile(packageFile), "") << mode;
        ASSERT_EQ(recorder.events.size(), 3u) << mode;
        EXPECT_EQ(recorder.events[0], "B" + recorder.events[1].substr(1))
            << mode; // whole body seen
        EXPECT_EQ(recorder.events[2], "E") << mode;
    }
    EXPECT_EQ(server().requestCount("/packages/p.zip"), 2); // the redirect was not followed
}

TEST_F(Transfer, NoAnnouncedLengthFailsInBeginWithoutEnd) {
    const TransferOutcome r = fetch("?mode=nolength");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"B0"}));
    EXPECT_EQ(readFile(packageFile), "");
}

TEST_F(Transfer, ZeroLengthFailsInBeginWithoutEnd) {
    const TransferOutcome r = fetch("?mode=zerolength");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"B0"}));
}

// A package cut short is no package: the transfer fails (its end still
// comes, so the window goes on to report it).
TEST_F(Transfer, BodyClosedEarlyFails) {
    const TransferOutcome r = fetch("?mode=short");
    EXPECT_EQ(r.result, TransferResult::Network);
    EXPECT_EQ(readFile(packageFile), body.substr(0, body.size() / 2));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"B100000", "P50000", "E"}));
}

// The limits of a transfer: a signed size and hash, or the size cap of every
// build. Nothing beyond a limit reaches the file, and the hash is the one of
// the bytes that were written.
TEST_F(Transfer, LimitsAndHash) {
    const std::uint64_t size = body.size();
    const std::string hash = kv::sha256Text(body);
    const struct {
        const char* name;
        std::string query;
        TransferLimits limits;
        TransferResult result;
        std::string begin; // the total begin reports
        std::uint64_t mostOnDisk;
    } cases[] = {
        {"signed", "", {1 << 20, size, hash}, TransferResult::Complete, "B100000", size},
        {"signed, no length announced", "?mode=nolength", {1 << 20, size, hash},
         TransferResult::Complete, "B100000", size},
        {"signed, other bytes", "", {1 << 20, size, std::string(64, '0')},
         TransferResult::SizeOrHash, "B100000", size},
        {"signed, longer announced", "?mode=longer", {1 << 20, size, hash},
         TransferResult::SizeOrHash, "B100000", 0},
        {"signed, shorter announced", "?mode=truncated", {1 << 20, size, hash},
         TransferResult::SizeOrHash, "B100000", 0},
        {"signed, endless without length", "?mode=endless-nolength", {1 << 20, size, hash},
         TransferResult::SizeOrHash, "B100000", size},
        {"signed, endless", "?mode=endless", {1 << 20, size, hash}, TransferResult::SizeOrHash,
         "B100000", 0},
        {"unsigned, over the cap announced", "", {50'000, std::nullopt, ""},
         TransferResult::TooLarge, "B100000", 0},
        {"unsigned, endless", "?mode=endless", {1 << 20, std::nullopt, ""},
         TransferResult::TooLarge, "B1099511627776", 0},
        {"unsigned, within the cap", "", {size, std::nullopt, ""}, TransferResult::Complete,
         "B100000", size},
    };
    for (const auto& c : cases) {
        recorder = Recorder{};
        const TransferOutcome r = transferPackage(server().url("/packages/p.zip" + c.query), package,
                                                  recorder.notifications(), c.limits);
        EXPECT_EQ(r.result, c.result) << c.name << ": " << r.error;
        ASSERT_FALSE(recorder.events.empty()) << c.name;
        EXPECT_EQ(recorder.events.front(), c.begin) << c.name;
        EXPECT_EQ(recorder.events.back(), "E") << c.name; // the window hears of it
        EXPECT_LE(fs::file_size(packageFile), c.mostOnDisk) << c.name;
        if (r.ok() && c.limits.exactSize)
            EXPECT_EQ(r.sha256, hash) << c.name;
    }
}

#ifdef __linux__
// A full disk while the package streams is a write failure of its own, not a
// network one; what was written is the window's to remove.
TEST_F(Transfer, FullDiskReportedAsSuch) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small file system of its own needs root (mount -t tmpfs)";
    const fs::path small = folder / "small";
    fs::create_directory(small);
    const std::string mount = "mount -t tmpfs -o size=64k kv-full " + small.string();
    ASSERT_EQ(std::system(mount.c_str()), 0) << mount;
    const TransferOutcome r = transferPackage(server().url("/packages/p.zip"),
                                              (small / "update.zip").string(),
                                              recorder.notifications());
    std::system(("umount " + small.string()).c_str());
    EXPECT_EQ(r.result, TransferResult::Write) << r.error;
    EXPECT_TRUE(r.spaceRanOut) << r.error;
    EXPECT_EQ(recorder.events.back(), "E");
}
#endif

TEST_F(Transfer, NoServerNoNotifications) {
    const std::string url = "http://127.0.0.1:1/packages/p.zip";
    const TransferOutcome r = transferPackage(url, package, recorder.notifications());
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(recorder.events.empty());
    for (const char* bad :
         {"", "https://127.0.0.1:1/p.zip", "file:///etc/passwd", "ftp://x/p.zip"}) {
        EXPECT_FALSE(transferPackage(bad, package, recorder.notifications()).ok()) << bad;
        EXPECT_EQ(readFile(packageFile), "") << bad;
    }
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(Transfer, AbandonedTransferStopsQuietly) {
    TransferNotifications n = recorder.notifications();
    bool gone = false;
    n.progress = [&](std::int64_t) { gone = true; };
    n.abandoned = [&] { return gone; };
    const TransferOutcome r =
        transferPackage(server().url("/packages/p.zip?mode=stall"), package, n);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.result, TransferResult::Abandoned);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"B100000"}));
}

// The desktop's proxy carries the update's requests, except to this machine:
// a proxy where nothing listens does not stop a loopback host, and a name that
// exists nowhere is reached through the stand-in acting as the proxy.
TEST_F(Transfer, TheDesktopsProxyCarriesAllButLoopback) {
    setVariable("http_proxy", "http://127.0.0.1:9");
    const TransferOutcome direct = fetch("");
    setVariable("http_proxy", ("http://127.0.0.1:" + std::to_string(server().port())).c_str());
    const TransferOutcome proxied = transferPackage("http://updates.invalid/packages/p.zip", package,
                                                    recorder.notifications());
    setVariable("http_proxy", "");
    EXPECT_TRUE(direct.ok()) << direct.error;
    EXPECT_TRUE(proxied.ok()) << proxied.error;
    EXPECT_EQ(readFile(packageFile), body);
}

// A server that stops sending mid-body: the transfer fails after its stated
// time instead of waiting at the same percentage for good.
TEST_F(Transfer, AStalledTransferFailsAfterItsTime) {
    TransferLimits limits;
    limits.stallTimeout = std::chrono::seconds(1);
    const TransferOutcome r = transferPackage(server().url("/packages/p.zip?mode=stall"), package,
                                              recorder.notifications(), limits);
    EXPECT_EQ(r.result, TransferResult::Network);
    EXPECT_EQ(r.error, "no data for 1 s after 50000 bytes");
    ASSERT_FALSE(recorder.events.empty());
    EXPECT_EQ(recorder.events.back(), "E");
}

TEST_F(Transfer, LinkInPlaceOfThePackageIsReplacedNotFollowed) {
    const fs::path victim = folder / "victim";
    writeFile(victim, "keep me");
    std::error_code error;
    fs::create_symlink(victim, packageFile, error);
#ifdef _WIN32
    // Windows makes a link only with a privilege or in developer mode; Wine
    // makes none.
    if (error || !fs::is_symlink(packageFile))
        GTEST_SKIP() << "no symbolic link can be made here: " << error.message();
#endif
    ASSERT_FALSE(error) << error.message();
    EXPECT_TRUE(fetch("").ok());
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(packageFile));
    EXPECT_EQ(readFile(packageFile), body);
}

// The updater names the package in the 8-bit code page; the file must land
// under the name that stands for, not under its bytes read as UTF-8.
TEST_F(Transfer, PackagePathOutsideAsciiNamesTheSameFile) {
    const fs::path named = folder / u8"更新 包" / u8"升级.zip";
    if (!codePageHolds(named))
        GTEST_SKIP() << "the code page " << kv::ansiCodeSet() << " has no Chinese characters";
    fs::create_directory(named.parent_path());
    writeFile(named, std::string(300'000, 'L'));
    const TransferOutcome r = transferPackage(server().url("/packages/p.zip"), systemPath(named),
                                              recorder.notifications());
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(readFile(named), body);
    EXPECT_EQ(std::distance(fs::directory_iterator(named.parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(Transfer, FetchesTheDocumentWithinItsLimit) {
    const std::string doc = "<u><version>2.0.0.0</version></u>";
    server().putFile("/clientlastupdate", doc, "text/xml");
    EXPECT_EQ(fetchUpdateDocument(server().url("/clientlastupdate")), doc);
    EXPECT_EQ(checkUpdate(server().url("/clientlastupdate"), {2, 0, 0, 0}).outcome, usUpToDate);

    std::string big =
        "<u><version>2.0.0.0</version><!--" + std::string(kMaxDocumentBytes, '-') + "--></u>";
    server().putFile("/clientlastupdate", big, "text/xml");
    EXPECT_EQ(fetchUpdateDocument(server().url("/clientlastupdate")), std::nullopt);
    EXPECT_EQ(checkUpdate(server().url("/clientlastupdate"), {2, 0, 0, 0}).outcome,
              usServerUnreachable);
    big.resize(kMaxDocumentBytes); // exactly the limit is still read
    server().putFile("/clientlastupdate", big, "text/xml");
    EXPECT_EQ(fetchUpdateDocument(server().url("/clientlastupdate"))->size(), kMaxDocumentBytes);
}

TEST_F(Transfer, DocumentFailuresCountAsNotLoaded) {
    server().setSwitch("document", "malformed");
    EXPECT_EQ(checkUpdate(server().url("/clientlastupdate"), {2, 0, 0, 0}).outcome,
              usServerUnreachable);
    server().setSwitch("document", "error");
    EXPECT_EQ(fetchUpdateDocument(server().url("/clientlastupdate")), std::nullopt);
    EXPECT_EQ(checkUpdate("http://127.0.0.1:1/clientlastupdate", {2, 0, 0, 0}).outcome,
              usServerUnreachable);
    EXPECT_EQ(checkUpdate(server().url("/no-such-document"), {2, 0, 0, 0}).outcome,
              usServerUnreachable);
}

// A keyed check fetches the signature beside the document, within its own limit.
TEST_F(Transfer, SignatureFetchedBesideTheDocument) {
    const std::string doc = "<u product=\"kelvara\" expires=\"" + kv::test::dayFromToday(30) +
                            "\"><version>2.0.0.0</version></u>";
    server().putFile("/clientlastupdate", doc, "text/xml");
    const std::vector<SignifyPublicKey> keys{*parsePublicKey(kv::test::keys::demo_pub)};
    const std::string url = server().url("/clientlastupdate");
    const CheckResult unsigned_ = checkUpdate(url, {2, 0, 0, 0}, keys);
    EXPECT_EQ(unsigned_.outcome, usRefused);
    EXPECT_EQ(unsigned_.refusal, Refusal::Signature);
    const std::string signature = kv::test::signatureOf(doc, kv::test::keys::demo_sec);
    server().putFile("/clientlastupdate.sig", signature);
    EXPECT_EQ(checkUpdate(url, {2, 0, 0, 0}, keys).outcome, usUpToDate);
    // A signature file beyond its limit is not read at all.
    server().putFile("/clientlastupdate.sig", signature + std::string(kMaxSignatureBytes, '\n'));
    EXPECT_EQ(checkUpdate(url, {2, 0, 0, 0}, keys).refusal, Refusal::Signature);
    EXPECT_EQ(server().requestCount("/clientlastupdate.sig"), 3);
}

TEST(UpdateUrl, BuildHostUnlessReplacedWhole) {
    setVariable("KELVARA_UPDATE_URL", "");
    const std::string fixed = updateUrl();
    EXPECT_EQ(fixed.rfind("http://", 0), 0u);
    EXPECT_EQ(fixed.substr(fixed.size() - 17), "/clientlastupdate");
    setVariable("KELVARA_UPDATE_URL", "http://127.0.0.1:9/doc");
    EXPECT_EQ(updateUrl(), "http://127.0.0.1:9/doc");
    setVariable("KELVARA_UPDATE_URL", "");
}

} // namespace
