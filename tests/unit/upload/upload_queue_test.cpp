// The upload queue's own rules: what queuing a resume does and the order it
// does it in, a line that cannot be written, and the start's read of the
// lines in a real settings file.
#include "client/settings/settings_file.h"
#include "client/upload/upload_queue.h"
#include "tests/support/upload_queue_recorder.h"
#include "tests/unit/upload/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const std::string kKeyA(32, 'A');
const std::string kKeyB = "0123456789ABCDEF0123456789ABCDEF";

TEST(UploadQueue, QueuingWritesTheLineThenTellsTheDesktop) {
    kv::test::UploadQueueRecorder r;
    r.queue.queueResume(kKeyA, u"/home/u/简历.docx");
    EXPECT_EQ(r.written, std::vector<std::string>{kKeyA});
    const kv::TMyUploadInfo* record = r.queue.uploadMap().find(kKeyA);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Status, kv::kNotStarted);
    EXPECT_EQ(record->FilePath, u"/home/u/简历.docx");
    EXPECT_TRUE(r.queue.newDownloadQueued());
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].message, u"正在上传简历：/home/u/简历.docx");
    EXPECT_FALSE(r.alerts[0].error);
    EXPECT_EQ(r.timerStarts, 1);

    // The same key again is a new record, not yet sent.
    r.queue.uploadMap().find(kKeyA)->Status = kv::kSent;
    r.queue.queueResume(kKeyA, u"/home/u/cv.pdf");
    EXPECT_EQ(r.queue.uploadMap().size(), 1u);
    EXPECT_EQ(r.queue.uploadMap().find(kKeyA)->Status, kv::kNotStarted);
}

TEST(UploadQueue, ALineThatCannotBeWrittenQueuesNothing) {
    kv::test::UploadQueueRecorder r;
    r.writeFails = true;
    EXPECT_THROW(r.queue.queueResume(kKeyA, u"/d/a.doc"), std::runtime_error);
    // 重新上传 goes the same way and reports why instead.
    EXPECT_FALSE(r.queue.requeue(kKeyA, u"/d/a.doc"));
    EXPECT_EQ(r.errorsReported, 1);
    EXPECT_TRUE(r.queue.uploadMap().empty());
    EXPECT_FALSE(r.queue.newDownloadQueued());
    EXPECT_TRUE(r.alerts.empty());
    EXPECT_EQ(r.timerStarts, 0);

    r.writeFails = false;
    EXPECT_TRUE(r.queue.requeue(kKeyA, u"/d/a.doc"));
    EXPECT_TRUE(r.queue.uploadMap().find(kKeyA));
}

TEST(UploadQueue, TheStartReadsTheSettingsLines) {
    const fs::path dir = upload_test::makeTempFolder("kv-queue-");
    const std::string settings = (dir / "setting.ini").string();
    std::ofstream(settings, std::ios::binary)
        << "[server]\r\nhost=http://srv:8080/\r\n[UPDLOAD_RESUMES]\r\n"
        << kKeyA << "=/d/a.doc\r\nhand-edited=/d/x.doc\r\n"
        << kKeyB << "=/d/b.doc\r\n";
    kv::SettingsQueueStore store(settings);
    kv::test::UploadQueueRecorder r;
    kv::UploadQueue queue(store, r, &r);
    queue.uploadMap().put(std::string(32, 'C'), {}); // not in the file: gone after the read
    queue.loadUploadQueue();

    EXPECT_EQ(queue.uploadMap().keys(), (std::vector<std::string>{kKeyB, kKeyA}));
    EXPECT_EQ(queue.uploadMap().find(kKeyA)->FilePath, u"/d/a.doc");
    EXPECT_EQ(r.restored, (std::vector<std::pair<std::string, std::u16string>>{
                              {kKeyA, u"/d/a.doc"}, {kKeyB, u"/d/b.doc"}}));
    EXPECT_FALSE(queue.newDownloadQueued());
    EXPECT_EQ(r.timerStarts, 1);
    EXPECT_EQ(queue.serverAddress(), "http://srv:8080/");

    // An ended upload takes its line; the hand-edited one stays untouched.
    queue.finish(kKeyA);
    queue.stopWhenEmpty();
    EXPECT_EQ(r.timerStops, 0);
    queue.finish(kKeyB);
    queue.stopWhenEmpty();
    EXPECT_EQ(r.timerStops, 1);
    EXPECT_EQ(kv::settings::listKeys(settings, "UPDLOAD_RESUMES"),
              std::vector<std::string>{"hand-edited"});
    fs::remove_all(dir);
}

} // namespace
