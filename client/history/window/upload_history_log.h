#pragma once
#include "client/history/history_change.h"
#include "client/history/history_row.h"
#include "client/history/history_store.h"
#include "client/upload/upload_event.h"
#include "client/upload/upload_queue.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The resume inbox's recorder: owns the history store, writes each step of a
// download's road into it, hashes the files on a worker thread and tells the
// window what changed. The history is a record, never a gate: when its file
// cannot be opened or written it is switched off for the rest of the run after
// one alert, and every call here goes on doing nothing. Nothing here throws.
//
// The file is opened on first use (the start sequence opens it, or the first
// download does), so a client that ends in its start sequence writes nothing.
class UploadHistoryLog : public QObject, public kv::UploadRoad {
    Q_OBJECT
public:
    explicit UploadHistoryLog(const QString& path = QString::fromUtf8(kv::history::kHistoryPath),
                              QObject* parent = nullptr);
    ~UploadHistoryLog() override;

    // The user's one alert (the "出错" style): the history was switched off,
    // or a damaged file was moved aside and a new one started.
    std::function<void(const QString& text)> alert;
    // Where 重新上传 queues a row's file again (the upload queue); without one
    // nothing can be queued again.
    kv::ResumeQueue* queue = nullptr;
    // Seconds since the epoch for the times of the rows.
    std::function<std::int64_t()> clock;

    // Opens the file unless that was tried already; false while the history is off.
    bool open();
    bool isOn() const { return store_ != nullptr; }
    // Why the history is off ("" while it is on or not yet opened).
    QString offReason() const { return offReason_; }

    // Runs work on the store when the history is on. A failure of the store
    // switches the history off (one alert); the result is then false.
    bool use(const std::function<void(kv::history::HistoryStore&)>& work);

    struct Download {
        std::string key; // the download key; empty when there is none
        QString filePath;
        QString siteCaption; // the host tab's caption
        QString siteHost;    // the site's host
        bool queued = true;  // false: only announced (仅下载)
    };
    // A completed download; its content is hashed on a worker thread.
    void recordDownload(const Download& download);
    // A queue line left from an earlier run, as the start-up queue load reads it.
    void restoreQueued(const std::string& key, const std::u16string& filePath) override;
    // The uploader's news about the record of key. Only the row that waits for
    // the key takes it; a row the user has deleted is not brought back.
    void recordEvent(const std::string& key, kv::UploadEvent event,
                     const std::u16string& message) override;
    // The hash of the file as captured, from the row that waits for the key;
    // nothing while that row is being hashed (again) or has no hash.
    std::optional<std::string> capturedSha256(const std::string& key) override;

    // 重新上传 is offered for an upload that has ended (succeeded or failed),
    // and for one that has stood still on its way (已发送 or 等待登录) for
    // kStuckSeconds: its answer was lost with the page's frame, or the login
    // it waits for is on another address. The tick itself never sends a
    // record twice in a run.
    static constexpr std::int64_t kStuckSeconds = 120;
    bool canRequeue(const kv::history::HistoryRow& row) const;
    // Queues the row's file again through the queue and makes the row
    // 等待上传 once more (its content is hashed again: the file may have
    // changed). False when the row cannot go or the queuing failed.
    bool requeue(std::int64_t id);
    // Deletes the row, never the file.
    bool removeRow(std::int64_t id);

    // Failures the user has not seen yet (0 while the history is off).
    std::int64_t unseenFailures() const { return unseen_; }
    void markFailuresSeen();

    // Files being hashed now (tests and the benchmark wait for them).
    int hashesRunning() const { return hashesRunning_; }

signals:
    // After a change has reached the file.
    void historyChanged(const kv::history::HistoryChange& change);
    void unseenFailuresChanged(qint64 count);
    // The history is off for the rest of the run.
    void switchedOff(const QString& reason);

private:
    void switchOff(const QString& reason);
    void hashLater(std::int64_t id, const QString& filePath);
    void hashed(std::int64_t id, const std::string& sha256Hex);
    // Tells the listeners about the changes the last call made.
    void flush();
    std::int64_t now() const;

    QString path_;
    bool opened_ = false;
    std::unique_ptr<kv::history::HistoryStore> store_;
    QString offReason_;
    std::vector<kv::history::HistoryChange> changes_;
    std::int64_t unseen_ = 0;
    int hashesRunning_ = 0;
    std::multiset<std::int64_t> hashing_; // rows whose hash is on its way
    // One file at a time: hashing competes with the window for the disk.
    QThreadPool hashPool_;
    // Hash results reach the log only while it lives.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
