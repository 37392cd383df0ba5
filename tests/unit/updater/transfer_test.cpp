// The document fetch and the package transfer against the stand-in update host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/standin_server.h"
#include "tests/unit/updater/zip_writer.h"
#include "updater/core/check_update.h"
#include "updater/core/document_fetch.h"
#include "updater/core/package_transfer.h"
#include "updater/core/percent_text.h"

namespace fs = std::filesystem;
using namespace kv::updater;
using kv::test::readFile;
using kv::test::writeFile;

namespace {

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
        n.end = [this] {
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
        folder = fs::temp_directory_path() /
                 ("kv-transfer-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        package = (folder / "update.zip").string();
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
    std::string package;
    std::string body;
    Recorder recorder;
};

TEST_F(Transfer, WholeBodyIsWrittenWithBeginProgressEnd) {
    writeFile(package, std::string(300'000, 'L')); // leftover of an earlier run, longer
    const TransferOutcome r = fetch("?block=7000");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(readFile(package), body); // replaced, never extended
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"B100000", "P100000", "E"}));
    EXPECT_TRUE(recorder.monotonic);
}

TEST_F(Transfer, ErrorStatusAndRedirectPassThroughButAreNotWritten) {
    for (const char* mode : {"?mode=status", "?mode=redirect"}) {
        recorder = Recorder{};
        writeFile(package, "leftover");
        const TransferOutcome r = fetch(mode);
        EXPECT_FALSE(r.ok) << mode;
        EXPECT_EQ(readFile(package), "") << mode;
        ASSERT_EQ(recorder.events.size(), 3u) << mode;
        EXPECT_EQ(recorder.events[0], "B" + recorder.events[1].substr(1)) << mode; // whole body seen
        EXPECT_EQ(recorder.events[2], "E") << mode;
    }
    EXPECT_EQ(server().requestCount("/packages/p.zip"), 2); // the redirect was not followed
}

TEST_F(Transfer, NoAnnouncedLengthFailsInBeginWithoutEnd) {
    const TransferOutcome r = fetch("?mode=nolength");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"B0"}));
    EXPECT_EQ(readFile(package), "");
}

TEST_F(Transfer, ZeroLengthFailsInBeginWithoutEnd) {
    const TransferOutcome r = fetch("?mode=zerolength");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"B0"}));
}

TEST_F(Transfer, BodyClosedEarlyIsNoFailure) {
    const TransferOutcome r = fetch("?mode=short");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(readFile(package), body.substr(0, body.size() / 2));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"B100000", "P50000", "E"}));
}

TEST_F(Transfer, NoServerNoNotifications) {
    const std::string url = "http://127.0.0.1:1/packages/p.zip";
    const TransferOutcome r = transferPackage(url, package, recorder.notifications());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(recorder.events.empty());
    for (const char* bad : {"", "https://127.0.0.1:1/p.zip", "file:///etc/passwd", "ftp://x/p.zip"}) {
        EXPECT_FALSE(transferPackage(bad, package, recorder.notifications()).ok) << bad;
        EXPECT_EQ(readFile(package), "") << bad;
    }
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(Transfer, AbandonedTransferStopsQuietly) {
    TransferNotifications n = recorder.notifications();
    bool gone = false;
    n.progress = [&](std::int64_t) { gone = true; };
    n.abandoned = [&] { return gone; };
    const TransferOutcome r = transferPackage(server().url("/packages/p.zip?mode=stall"), package, n);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.abandoned);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"B100000"}));
}

TEST_F(Transfer, LinkInPlaceOfThePackageIsReplacedNotFollowed) {
    const std::string victim = (folder / "victim").string();
    writeFile(victim, "keep me");
    fs::create_symlink(victim, package);
    EXPECT_TRUE(fetch("").ok);
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(package));
    EXPECT_EQ(readFile(package), body);
}

TEST_F(Transfer, FetchesTheDocumentWithinItsLimit) {
    const std::string doc = "<u><version>2.0.0.0</version></u>";
    server().putFile("/clientlastupdate", doc, "text/xml");
    EXPECT_EQ(fetchUpdateDocument(server().url("/clientlastupdate")), doc);
    EXPECT_EQ(checkUpdate(server().url("/clientlastupdate"), {2, 0, 0, 0}).outcome, usUpToDate);

    std::string big = "<u><version>2.0.0.0</version><!--" + std::string(kMaxDocumentBytes, '-') + "--></u>";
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

TEST(UpdateUrl, BuildHostUnlessReplacedWhole) {
    ::unsetenv("KELVARA_UPDATE_URL");
    const std::string fixed = updateUrl();
    EXPECT_EQ(fixed.rfind("http://", 0), 0u);
    EXPECT_EQ(fixed.substr(fixed.size() - 17), "/clientlastupdate");
    ::setenv("KELVARA_UPDATE_URL", "http://127.0.0.1:9/doc", 1);
    EXPECT_EQ(updateUrl(), "http://127.0.0.1:9/doc");
    ::unsetenv("KELVARA_UPDATE_URL");
}

} // namespace
