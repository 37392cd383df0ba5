// A write that cannot reach the disk: the store says so, refuses every later
// call, and what it had written before stays readable.
// Left out of the Windows build: a full disk is a file-size limit (RLIMIT_FSIZE),
// which Windows lacks.
#ifndef _WIN32
#include "client/history/history_store.h"
#include "history_fixture.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>

namespace kv::history {
namespace {

// Files of this process cannot grow past `bytes` while the object lives: the
// kernel refuses the write as on a full disk, even for root (unlike
// permission bits). SIGXFSZ is ignored so the write fails instead of the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

std::uintmax_t sizeOr0(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

TEST(HistoryWriteFailure, AFullDiskBreaksTheStoreAndKeepsWhatWasWritten) {
    test::TempFolder folder;
    const std::string path = folder.file("upload_history.db");
    std::map<std::int64_t, std::string> lastWritten;
    {
        HistoryStore store(path);
        for (int i = 0; i < 3; ++i) {
            const auto id = store.addDownload(test::download("/d/" + std::to_string(i), "", i));
            lastWritten[id] = "";
        }
        std::string error;
        {
            FileSizeLimit full(std::max(sizeOr0(path), sizeOr0(path + "-wal")) + 64 * 1024);
            const std::string longMessage(16 * 1024, 'x');
            for (int i = 0; i < 200 && error.empty(); ++i) {
                const auto id = 1 + i % 3;
                const std::string message = std::to_string(i) + longMessage;
                try {
                    store.setState(id, UploadState::Failed, message, 100 + i);
                    lastWritten[id] = message;
                } catch (const HistoryError& failure) {
                    error = failure.what();
                }
            }
        }
        ASSERT_FALSE(error.empty()) << "no write ever failed";
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_TRUE(store.broken());
        // Refused without another try, with the same text for the one alert.
        try {
            store.count({});
            ADD_FAILURE() << "a broken store answered";
        } catch (const HistoryError& again) {
            EXPECT_EQ(again.what(), error);
        }
        EXPECT_THROW(store.addDownload(test::download("/d/x", "", 9)), HistoryError);
    }

    HistoryStore reopened(path);
    EXPECT_EQ(reopened.openOutcome().kind, OpenOutcome::Kind::Opened);
    EXPECT_EQ(reopened.count({}), 3);
    for (const auto& [id, message] : lastWritten) {
        const auto row = reopened.row(id);
        ASSERT_TRUE(row) << id;
        EXPECT_EQ(row->message, message) << "row " << id << " lost a change or kept a failed one";
    }
}

} // namespace
} // namespace kv::history
#endif // _WIN32
