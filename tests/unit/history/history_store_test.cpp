// The store's rules for one row's road: persistence, look-up by download key,
// the queue's one-row-per-key rule, unseen failures, duplicate content.
#include "client/history/history_schema.h"
#include "client/history/history_store.h"
#include "history_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace kv::history {
namespace {

using test::download;

// Two 32-character keys. The two content texts below are 64-character lowercase hex, the shape
// setHash accepts.
const std::string kKeyA = "0123456789ABCDEF0123456789ABCDEF";
const std::string kKeyB = "FEDCBA9876543210FEDCBA9876543210";
const std::string kContent1 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kContent2 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class StoreTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    std::string path = folder.file("upload_history.db");
};

TEST_F(StoreTest, ReopeningKeepsEveryFieldAndTheSchemaVersion) {
    std::int64_t failed = 0;
    std::int64_t announced = 0;
    {
        HistoryStore store(path);
        EXPECT_EQ(store.openOutcome().kind, OpenOutcome::Kind::Opened);
        failed = store.addDownload(download("/home/张三/下载/简历 王五.docx", kKeyA, 100));
        // setState reports whether the row exists, so the assertion also checks the id.
        ASSERT_TRUE(store.setState(failed, UploadState::Failed, "简历重复&", 130));
        ASSERT_TRUE(store.setHash(failed, kContent1));
        auto onlyShown = download("/cv.pdf", "", 120, UploadState::DownloadOnly);
        // A download with no known size must come back as no value, not as zero.
        onlyShown.sizeBytes.reset();
        announced = store.addDownload(onlyShown);
    }
    HistoryStore store(path);
    EXPECT_EQ(store.openOutcome().kind, OpenOutcome::Kind::Opened);
    EXPECT_EQ(test::inspect(path, "PRAGMA user_version"), std::to_string(kSchemaVersion));

    const auto row = store.row(failed);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->key, kKeyA);
    EXPECT_EQ(row->filePath, "/home/张三/下载/简历 王五.docx");
    // Folder and name are split at the last slash, and the full path is kept as given.
    EXPECT_EQ(row->folder, "/home/张三/下载");
    EXPECT_EQ(row->fileName, "简历 王五.docx");
    EXPECT_EQ(row->siteCaption, "人才网（自动上传）");
    EXPECT_EQ(row->siteHost, "jobs.example.test");
    EXPECT_EQ(row->downloadedAt, 100);
    // 1100 comes from the helper: 1000 plus the download time of 100.
    EXPECT_EQ(row->sizeBytes, 1100);
    EXPECT_EQ(row->state, UploadState::Failed);
    EXPECT_EQ(row->message, "简历重复&");
    EXPECT_EQ(row->changedAt, 130);
    EXPECT_EQ(row->sha256, kContent1);
    // A failure leaves the row unseen, so it is the one unseen failure.
    EXPECT_FALSE(row->seen);
    EXPECT_EQ(store.unseenFailures(), 1);

    const auto other = store.row(announced);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->state, UploadState::DownloadOnly);
    // A file directly under the root gets the folder "/".
    EXPECT_EQ(other->folder, "/");
    EXPECT_FALSE(other->sizeBytes);
    EXPECT_TRUE(other->sha256.empty());
}

TEST_F(StoreTest, TheFileIsInWalModeForEveryConnection) {
    HistoryStore store(path);
    store.addDownload(download("/d/a.doc", kKeyA, 1));
    // A connection of its own sees the mode in the file, not a per-connection setting.
    EXPECT_EQ(test::inspect(path, "PRAGMA journal_mode"), "wal");
    // The -wal file exists beside the database while the store's connection is open.
    EXPECT_TRUE(test::exists(path + "-wal"));
}

// Paths are stored as folder and name; every shape must come back byte for byte.
TEST_F(StoreTest, FilePathsComeBackExactly) {
    struct Case {
        std::string path, folder, name;
    };
    // Only the last slash splits the path: a double slash leaves "/a/", a trailing slash gives an
    // empty name, and no slash gives an empty folder.
    const Case cases[] = {
        {"/home/u/下载/简历.doc", "/home/u/下载", "简历.doc"},
        {"/cv.doc", "/", "cv.doc"},
        {"cv.doc", "", "cv.doc"},
        {"/a//b.doc", "/a/", "b.doc"},
        {"/a/b/", "/a/b", ""},
        {"", "", ""},
    };
    HistoryStore store(path);
    for (const auto& c : cases) {
        const auto id = store.addDownload(download(c.path, "", 1));
        const auto row = store.row(id);
        ASSERT_TRUE(row) << c.path;
        EXPECT_EQ(row->filePath, c.path);
        EXPECT_EQ(row->folder, c.folder) << c.path;
        EXPECT_EQ(row->fileName, c.name) << c.path;
    }
}

TEST_F(StoreTest, EveryStateIsStoredWithItsLabelAndSeenFlag) {
    HistoryStore store(path);
    const auto id = store.addDownload(download("/d/a.doc", "", 1));
    std::vector<std::string> labels;
    // Every code from 0 through Superseded must map to a state, which the dereference below
    // requires.
    for (int code = 0; code <= static_cast<int>(UploadState::Superseded); ++code) {
        const auto state = *stateFromCode(code);
        ASSERT_TRUE(store.setState(id, state, "m" + std::to_string(code), 10 + code));
        const auto row = store.row(id);
        EXPECT_EQ(row->state, state);
        EXPECT_EQ(row->message, "m" + std::to_string(code));
        EXPECT_EQ(row->changedAt, 10 + code);
        // Failure states leave the row unseen, and every other state marks it seen.
        EXPECT_EQ(row->seen, !isFailure(state)) << code;
        labels.emplace_back(stateText(state));
    }
    EXPECT_EQ(labels[static_cast<int>(UploadState::Queued)], "等待上传");
    EXPECT_EQ(labels[static_cast<int>(UploadState::FileUnreadable)], "文件不存在或无法打开");
    std::sort(labels.begin(), labels.end());
    // After sorting, unique returns the end only when no two labels are equal.
    EXPECT_EQ(std::unique(labels.begin(), labels.end()), labels.end())
        << "two states share a label";
    // The codes just outside the range give no state.
    EXPECT_FALSE(stateFromCode(-1));
    EXPECT_FALSE(stateFromCode(static_cast<int>(UploadState::Superseded) + 1));
}

// The upload map keeps one record per key: a second download of the address
// replaces the first, so only the newest row can still move.
TEST_F(StoreTest, ASecondDownloadOfTheSameAddressSupersedesTheWaitingRow) {
    HistoryStore store(path);
    const auto done = store.addDownload(download("/d/old.doc", kKeyA, 5));
    // The Succeeded row with the same key must not be superseded by later downloads.
    store.setState(done, UploadState::Succeeded, "", 6); // not waiting: must stay as it is
    const auto first = store.addDownload(download("/d/cv.doc", kKeyA, 10));
    store.setState(first, UploadState::Sent, "", 11);
    const auto second = store.addDownload(download("/d/cv(1).doc", kKeyA, 20));
    const auto other = store.addDownload(download("/d/x.doc", kKeyB, 21));

    // The Sent row was still waiting, so it becomes Superseded at the second download's time, 20.
    EXPECT_EQ(store.row(first)->state, UploadState::Superseded);
    EXPECT_EQ(store.row(first)->changedAt, 20);
    EXPECT_EQ(store.row(done)->state, UploadState::Succeeded);
    EXPECT_EQ(store.row(other)->state, UploadState::Queued);
    EXPECT_EQ(store.latestByKey(kKeyA)->id, second);
    EXPECT_EQ(store.latestByKey(kKeyB)->id, other);

    // A later download that was only announced is no queue row of the key.
    store.addDownload(download("/d/cv(2).doc", kKeyA, 30, UploadState::DownloadOnly));
    EXPECT_EQ(store.latestByKey(kKeyA)->id, second);
    EXPECT_EQ(store.row(second)->state, UploadState::Queued);

    // An unknown key finds nothing, and so does the empty key, even though rows were added with
    // it.
    EXPECT_FALSE(store.latestByKey("00000000000000000000000000000000"));
    EXPECT_FALSE(store.latestByKey(""));
}

// Retrying an older row puts the key's queue place back on that row.
TEST_F(StoreTest, ARequeuedRowIsTheOneItsKeyStandsFor) {
    HistoryStore store(path);
    const auto older = store.addDownload(download("/d/a.doc", kKeyA, 10));
    store.setState(older, UploadState::Failed, "服务器错误", 11);
    const auto newer = store.addDownload(download("/d/b.doc", kKeyA, 20));
    store.setState(newer, UploadState::Succeeded, "", 21);
    EXPECT_EQ(store.latestByKey(kKeyA)->id, newer);

    // Requeuing gives the key to this row, clears its message, and leaves the newer Succeeded row
    // alone.
    store.setState(older, UploadState::Queued, "", 30);
    EXPECT_EQ(store.latestByKey(kKeyA)->id, older);
    EXPECT_EQ(store.row(newer)->state, UploadState::Succeeded);
    EXPECT_EQ(store.row(older)->message, "");

    // Back to a finished state: the newest row stands for the key again.
    store.setState(older, UploadState::Succeeded, "", 40);
    EXPECT_EQ(store.latestByKey(kKeyA)->id, newer);
}

TEST_F(StoreTest, AQueueLineFromAnEarlierRunFindsItsRowOrGetsANewOne) {
    std::int64_t sent = 0;
    std::int64_t queued = 0;
    {
        HistoryStore store(path);
        sent = store.addDownload(download("/d/sent.doc", kKeyA, 10));
        store.setState(sent, UploadState::Sent, "", 11);
        queued = store.addDownload(download("/d/q.doc", kKeyB, 12));
    }
    HistoryStore store(path);
    // The line's row from the run before: waiting again, from the restart on.
    EXPECT_EQ(store.restoreQueued(download("/d/sent.doc", kKeyA, 99), 500), sent);
    EXPECT_EQ(store.row(sent)->state, UploadState::Queued);
    // The row keeps its download time of 10. The restart time 500 becomes its change time, and the
    // line's own time of 99 is not used.
    EXPECT_EQ(store.row(sent)->changedAt, 500);
    EXPECT_EQ(store.row(sent)->downloadedAt, 10);
    // Already waiting: left as it was.
    EXPECT_EQ(store.restoreQueued(download("/d/q.doc", kKeyB, 99), 500), queued);
    // changedAt is still 12, so the row was not written.
    EXPECT_EQ(store.row(queued)->changedAt, 12);

    // A line the history does not know: a new waiting row from the line.
    const std::string keyC(32, 'C');
    auto unknown = download("/d/新.doc", keyC, 400, UploadState::DownloadOnly);
    // Handed in as DownloadOnly, the line still becomes a Queued row with the line's path and
    // time.
    const auto fresh = store.restoreQueued(unknown, 500);
    EXPECT_NE(fresh, sent);
    EXPECT_EQ(store.row(fresh)->state, UploadState::Queued);
    EXPECT_EQ(store.row(fresh)->filePath, "/d/新.doc");
    EXPECT_EQ(store.row(fresh)->downloadedAt, 400);

    // The key is known but the line holds another file: a new row takes the place.
    const auto moved = store.restoreQueued(download("/elsewhere/q.doc", kKeyB, 450), 500);
    // Same key but a different path: the old waiting row is superseded, and the new row holds the
    // key.
    EXPECT_NE(moved, queued);
    EXPECT_EQ(store.row(queued)->state, UploadState::Superseded);
    EXPECT_EQ(store.latestByKey(kKeyB)->id, moved);
}

TEST_F(StoreTest, UnseenFailuresCountUntilMarkedSeen) {
    // An optional holds the store so the test can close and reopen it in place.
    std::optional<HistoryStore> store(std::in_place, path);
    const auto a = store->addDownload(download("/d/a.doc", "", 1));
    const auto b = store->addDownload(download("/d/b.doc", "", 2));
    const auto c = store->addDownload(download("/d/c.doc", "", 3));
    const auto d = store->addDownload(download("/d/d.doc", "", 4));
    store->setState(a, UploadState::Failed, "x", 5);
    store->setState(b, UploadState::FileUnreadable, "", 5);
    store->setState(c, UploadState::Succeeded, "", 5);
    // Failed and FileUnreadable count. Succeeded and the untouched Queued row do not.
    EXPECT_EQ(store->unseenFailures(), 2);

    store->markFailuresSeen();
    EXPECT_EQ(store->unseenFailures(), 0);
    EXPECT_TRUE(store->row(a)->seen);

    // A new failure of a seen row counts again; a failed row taken back into
    // the queue, or deleted, no longer counts.
    store->setState(a, UploadState::Failed, "again", 6);
    store->setState(d, UploadState::Failed, "y", 6);
    // a fails again after being seen, and d fails for the first time, so the count is two.
    EXPECT_EQ(store->unseenFailures(), 2);
    store->setState(a, UploadState::Queued, "", 7);
    EXPECT_EQ(store->unseenFailures(), 1);
    store->removeRow(d);
    EXPECT_EQ(store->unseenFailures(), 0);

    store->setState(c, UploadState::Failed, "z", 8);
    // The store is destroyed before reopening, so the count must come from the file.
    store.reset();
    store.emplace(path);
    EXPECT_EQ(store->unseenFailures(), 1) << "the count must survive a restart";
}

TEST_F(StoreTest, PreviousSuccessFindsTheFirstSuccessOfTheSameContent) {
    HistoryStore store(path);
    const auto first = store.addDownload(download("/d/a.doc", kKeyA, 1));
    const auto second = store.addDownload(download("/d/a(1).doc", kKeyB, 2));
    const auto third = store.addDownload(download("/d/a(2).doc", "", 3));
    const auto failed = store.addDownload(download("/d/other.doc", "", 4));
    for (auto id : {first, second, third})
        store.setHash(id, kContent1);
    store.setHash(failed, kContent2);
    store.setState(second, UploadState::Succeeded, "", 200);
    // Successes are set out of id order: second at 200, then first at 100.
    store.setState(first, UploadState::Succeeded, "", 100);
    store.setState(failed, UploadState::Failed, "x", 150);

    // For third, the earliest success among the other rows with this hash is first's, at 100.
    EXPECT_EQ(store.previousSuccess(kContent1, third), 100);
    // With first itself excluded, only second's success at 200 remains.
    EXPECT_EQ(store.previousSuccess(kContent1, first), 200) << "a row is no duplicate of itself";
    // previousSuccess also writes the time it found into the asking row.
    EXPECT_EQ(store.row(third)->previousSuccessAt, 100);
    EXPECT_EQ(store.row(first)->previousSuccessAt, 200);
    // The only row with this hash failed, so there is no earlier success to find.
    EXPECT_FALSE(store.previousSuccess(kContent2, 0)) << "a failed upload is no previous upload";
    EXPECT_FALSE(store.row(failed)->previousSuccessAt);

    // Hex in capitals is the same content; a retried success no longer counts.
    std::string upper = kContent1;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    store.setState(first, UploadState::Queued, "", 300);
    // Uppercase hex matches. With first requeued, the only success left is second's, at 200.
    EXPECT_EQ(store.previousSuccess(upper, third), 200);
}

TEST_F(StoreTest, BadHashTextIsRefusedAndBreaksNothing) {
    HistoryStore store(path);
    const auto id = store.addDownload(download("/d/a.doc", "", 1));
    for (const std::string& bad :
         std::vector<std::string>{"", "abc", std::string(64, 'g'), kContent1 + "0"}) {
        EXPECT_THROW(store.setHash(id, bad), std::invalid_argument) << bad;
        EXPECT_THROW(store.previousSuccess(bad, id), std::invalid_argument) << bad;
    }
    // A negative page offset is refused as well.
    EXPECT_THROW(store.page({}, -1, 10), std::invalid_argument);
    // Refused input must not leave the store marked broken or change the row.
    EXPECT_FALSE(store.broken());
    EXPECT_TRUE(store.row(id)->sha256.empty());
}

TEST_F(StoreTest, RemovingARowLeavesTheFileAndNeverReusesItsId) {
    HistoryStore store(path);
    const std::string file = folder.file("简历.doc");
    test::writeBytes(file, "resume");
    const auto kept = store.addDownload(download("/d/kept.doc", "", 1));
    const auto gone = store.addDownload(download(file, kKeyA, 2));

    EXPECT_TRUE(store.removeRow(gone));
    EXPECT_FALSE(store.row(gone));
    // Removing a row leaves the downloaded file on disk.
    EXPECT_EQ(test::readBytes(file), "resume");
    // A second removal, and any change to a removed id, report false.
    EXPECT_FALSE(store.removeRow(gone));
    EXPECT_FALSE(store.setState(gone, UploadState::Succeeded, "", 3));
    EXPECT_FALSE(store.setHash(gone, kContent1));
    EXPECT_FALSE(store.latestByKey(kKeyA));
    EXPECT_TRUE(store.row(kept));

    // The next id is larger than the removed one, so ids are not reused.
    EXPECT_GT(store.addDownload(download("/d/new.doc", "", 3)), gone);
}

TEST_F(StoreTest, TheListenerHearsOfEveryRowThatChanged) {
    HistoryStore store(path);
    std::vector<std::pair<HistoryChange::Kind, std::int64_t>> heard;
    store.setListener([&](const HistoryChange& change) {
        // Reading from the listener must see the change already written.
        if (change.kind == HistoryChange::Kind::Added) {
            // When the listener hears Added, the row must already be readable.
            EXPECT_TRUE(store.row(change.id));
        }
        heard.emplace_back(change.kind, change.id);
    });
    using K = HistoryChange::Kind;
    const auto first = store.addDownload(download("/d/a.doc", kKeyA, 1));
    const auto second = store.addDownload(download("/d/b.doc", kKeyA, 2));
    store.setState(second, UploadState::Failed, "x", 3);
    store.setHash(second, kContent1);
    store.markFailuresSeen();
    store.markFailuresSeen(); // nothing left to mark: nothing to hear
    store.removeRow(first);
    // Removing a row that is already gone is not heard.
    store.removeRow(first);
    // The second download under kKeyA is heard as Added, plus Changed for the first row it
    // superseded. The hash is heard as another Changed, and FailuresSeen carries id 0.
    const std::vector<std::pair<K, std::int64_t>> expected = {
        {K::Added, first},    {K::Added, second},   {K::Changed, first}, {K::Changed, second},
        {K::Changed, second}, {K::FailuresSeen, 0}, {K::Removed, first}};
    EXPECT_EQ(heard, expected);
}

} // namespace
} // namespace kv::history
