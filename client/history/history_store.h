#pragma once
#include "client/history/history_change.h"
#include "client/history/history_error.h"
#include "client/history/history_row.h"
#include "client/history/open_outcome.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::history {

// Beside the settings file, in the client's working directory.
inline constexpr const char* kHistoryPath = "./upload_history.db";

// The resume inbox: every download the client has seen and the road its
// upload took, kept in an SQLite file across runs.
//
// Every call may throw HistoryError (the file cannot be read or written, the
// disk is full ...). The store then counts as broken: every later call throws
// the same error without touching the file, so the client can tell the user
// once and go on without a history; an upload never depends on it. What was
// written before the failure stays in the file.
//
// One thread at a time (the UI thread). Hashing a file is a separate, slow
// call for a worker (sha256File); setHash records the result quickly.
class HistoryStore {
public:
    // Opens or creates the file; a damaged one is moved aside and a new one
    // started, which openOutcome() reports.
    explicit HistoryStore(const std::string& path = kHistoryPath);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const OpenOutcome& openOutcome() const;
    bool broken() const;

    // Called after each change has been written, on the caller's thread; an
    // exception from it reaches the caller of the change, which stays written.
    void setListener(HistoryListener listener);

    // A new row; its last change is its download. A download of an address
    // that another row still waits for (等待上传/等待登录/已发送) takes that
    // row's place in the queue, as the upload map replaces the record: the
    // older row becomes Superseded. Returns the new row's id.
    std::int64_t addDownload(const NewDownload& download);

    // A queue line left from an earlier run: the row it stands for (the
    // latest row of the key, when it holds the same file) is 等待上传 again
    // since `at`; when the history does not know the line, `download` becomes
    // a new 等待上传 row. Returns the row's id.
    std::int64_t restoreQueued(const NewDownload& download, std::int64_t at);

    // The row's new state, its message (the failure reason; empty otherwise)
    // and the time of the change. A failure counts as unseen until
    // markFailuresSeen; entering a waiting state supersedes the key's other
    // waiting row (a requeue). False when no such row exists (deleted).
    bool setState(std::int64_t id, UploadState state, std::string_view message, std::int64_t at);

    // The content's SHA-256 (64 hex digits); std::invalid_argument for other
    // text. False when no such row exists.
    bool setHash(std::int64_t id, std::string_view sha256Hex);

    // Deletes the history row only, never the file. False when no such row.
    bool removeRow(std::int64_t id);

    std::optional<HistoryRow> row(std::int64_t id);

    // The row a download key stands for: its waiting row if it has one, else
    // its newest row; rows that were only downloaded do not count.
    std::optional<HistoryRow> latestByKey(std::string_view key);

    // Newest download first (ties: the later row first), `limit` rows after
    // skipping `offset`. std::invalid_argument for a negative offset or limit.
    std::vector<HistoryRow> page(const HistoryFilter& filter, std::int64_t offset, int limit);
    std::int64_t count(const HistoryFilter& filter);

    // When another row with this content first succeeded; nothing when none did.
    std::optional<std::int64_t> previousSuccess(std::string_view sha256Hex,
                                                std::int64_t excludingId);

    // Failures the user has not seen, for the menu title; markFailuresSeen
    // when the window opens.
    std::int64_t unseenFailures();
    void markFailuresSeen();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kv::history
