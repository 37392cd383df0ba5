#pragma once
#include "client/upload/upload_event.h"
#include "client/upload/upload_record.h"

#include <optional>
#include <string>
#include <vector>

namespace kv {

// Where queued resumes outlive a run: the lines of "UPDLOAD_RESUMES" (key →
// path in the ANSI code page), and the server address they are sent to.
class QueueStore {
public:
    virtual ~QueueStore() = default;
    // The keys in file order.
    virtual std::vector<std::string> keys() = 0;
    virtual std::string path(const std::string& key) = 0;
    // Throws when the line cannot be written; nothing is changed then.
    virtual void writeLine(const std::string& key, const std::string& ansiPath) = 0;
    virtual void dropLine(const std::string& key) = 0;
    // The address stored under "server"/"host" (UTF-8), read afresh each time.
    virtual std::string serverAddress() = 0;
};

// The store over the settings file at path.
class SettingsQueueStore : public QueueStore {
public:
    explicit SettingsQueueStore(std::string settingsPath);
    std::vector<std::string> keys() override;
    std::string path(const std::string& key) override;
    void writeLine(const std::string& key, const std::string& ansiPath) override;
    void dropLine(const std::string& key) override;
    std::string serverAddress() override;

private:
    std::string settingsPath_;
};

// What the desktop does for the queue: the alerts, the error report and the
// upload timer (the main window).
class UploadDesktop {
public:
    virtual ~UploadDesktop() = default;
    // A desktop alert; returns at once.
    virtual void showAlert(const std::u16string& message, bool error) = 0;
    // Reports the error being handled; called inside a catch block.
    virtual void reportCurrentError() = 0;
    // On while records wait (a running timer keeps its phase), off once none do.
    virtual void startUploadTimer() = 0;
    virtual void stopUploadTimer() = 0;
};

// Whoever keeps the road of each resume (the upload history). It only
// watches: nothing it does can stop an upload.
class UploadRoad {
public:
    virtual ~UploadRoad() = default;
    // A queue line left from an earlier run, as the start reads it.
    virtual void restoreQueued(const std::string& key, const std::u16string& filePath) = 0;
    // A step of the record of key. The message is the record's ErrorText for a
    // failure, the server's message for a success, empty otherwise.
    virtual void recordEvent(const std::string& key, UploadEvent event,
                             const std::u16string& message) = 0;
    // The SHA-256 (lower-case hex) of the file as it was captured for the
    // record of key; nothing when it is not known (a record of an earlier
    // version, a hash still being taken, a history that is off).
    virtual std::optional<std::string> capturedSha256(const std::string& key) = 0;
};

// What the history may ask of the queue: a row's file queued once more.
class ResumeQueue {
public:
    virtual ~ResumeQueue() = default;
    // Queues the file exactly as a new download of it would be; false when
    // that failed (reported to the user already).
    virtual bool requeue(const std::string& key, const std::u16string& filePath) = 0;
};

// The one owner of the upload queue: the records by download key (uploadMap),
// their lines in the settings file and the newDownloadQueued flag. The window
// hands it each captured resume; the uploader works off it tick by tick and
// tells it each step, which it passes on to the road and the desktop.
class UploadQueue : public ResumeQueue {
public:
    UploadQueue(QueueStore& store, UploadDesktop& desktop, UploadRoad* road = nullptr);

    // The start: the records read afresh from the lines (keys the client never
    // writes are left in the file untouched, never sent), the flag cleared, the
    // timer on when any wait.
    void loadUploadQueue();
    // A captured resume: its line, its record (replacing one of the same key),
    // the flag, the alert "正在上传简历：" and the timer. Throws when the line
    // cannot be written, before anything else is done.
    void queueResume(const std::string& key, const std::u16string& filePath);
    bool requeue(const std::string& key, const std::u16string& filePath) override;

    // The records; the uploader drives their states.
    UploadMap& uploadMap() { return uploadMap_; }
    const UploadMap& uploadMap() const { return uploadMap_; }
    // Set when a resume is queued, cleared when the user was asked to log in.
    bool newDownloadQueued() const { return newDownloadQueued_; }
    // The request to log in was shown: the flag is cleared.
    void loginRequested() { newDownloadQueued_ = false; }

    // A record's upload has ended: its line and its record go. Once no record
    // is left the timer stops.
    void finish(const std::string& key);
    void stopWhenEmpty();

    // What the uploader tells: a step to the road, an alert to the desktop.
    void recordEvent(const std::string& key, UploadEvent event, const std::u16string& message = {});
    void showAlert(const std::u16string& message, bool error) {
        desktop_.showAlert(message, error);
    }
    std::string serverAddress() { return store_.serverAddress(); }
    std::optional<std::string> capturedSha256(const std::string& key) {
        return road_ ? road_->capturedSha256(key) : std::nullopt;
    }

    // Only keys the client writes: 32 upper-case hexadecimal digits.
    static bool isDownloadKey(const std::string& key);

private:
    QueueStore& store_;
    UploadDesktop& desktop_;
    UploadRoad* road_;
    UploadMap uploadMap_;
    bool newDownloadQueued_ = false;
};

} // namespace kv
