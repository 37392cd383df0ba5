/*
 * Keeps the upload queue's records, their lines in the settings file and the upload timer in step.
 * The settings store holds paths in the ANSI code page: they become UTF-16 on load and ANSI again
 * on write, while the server address is returned as UTF-8. queueResume writes the line before
 * touching anything else, so a failed write changes nothing, and requeue turns that failure into a
 * report. finish drops both line and record. stopWhenEmpty stops the timer once no record remains.
 */
#include "client/upload/upload_queue.h"

#include "client/settings/settings_file.h"
#include "client/settings/settings_sections.h"
#include "common/text/ansi.h"

namespace kv {

namespace st = kv::settings;

SettingsQueueStore::SettingsQueueStore(std::string settingsPath)
    : settingsPath_(std::move(settingsPath)) {}

std::vector<std::string> SettingsQueueStore::keys() {
    return st::listKeys(settingsPath_, st::kUploadQueueSection);
}

std::string SettingsQueueStore::path(const std::string& key) {
    return st::readValue(settingsPath_, st::kUploadQueueSection, key, "");
}

void SettingsQueueStore::writeLine(const std::string& key, const std::string& ansiPath) {
    st::writeValue(settingsPath_, st::kUploadQueueSection, key, ansiPath);
}

void SettingsQueueStore::dropLine(const std::string& key) {
    st::deleteKey(settingsPath_, st::kUploadQueueSection, key);
}

// A missing host falls back to the settings' default before conversion.
std::string SettingsQueueStore::serverAddress() {
    return ansiToUtf8(st::readValue(settingsPath_, st::kServerSection, st::kServerHostKey,
                                    st::kServerHostDefault));
}

UploadQueue::UploadQueue(QueueStore& store, UploadDesktop& desktop, UploadRoad* road)
    : store_(store), desktop_(desktop), road_(road) {}

bool UploadQueue::isDownloadKey(const std::string& key) {
    // Lower-case digits fail the check: a 32-character key containing "a" is skipped.
    if (key.size() != 32)
        return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

void UploadQueue::loadUploadQueue() {
    // The map is cleared first, so a second load does not keep records from the first.
    uploadMap_ = UploadMap();
    for (const std::string& key : store_.keys()) {
        // A hand-edited key stays in the file untouched, never sent to the page.
        if (!isDownloadKey(key))
            continue;
        const std::u16string path = ansiToWide(store_.path(key));
        // Every loaded record starts over as not started, with no error text, whatever it reached
        // in the earlier run.
        uploadMap_.put(key, {kNotStarted, path, u""});
        if (road_)
            road_->restoreQueued(key, path);
    }
    // Restored records do not count as new downloads, so they alone never bring up the request to
    // log in.
    newDownloadQueued_ = false;
    if (!uploadMap_.empty())
        desktop_.startUploadTimer();
}

void UploadQueue::queueResume(const std::string& key, const std::u16string& filePath) {
    // A throwing write leaves the map, the flag and the timer untouched.
    store_.writeLine(key, wideToAnsi(filePath));
    uploadMap_.put(key, {kNotStarted, filePath, u""});
    newDownloadQueued_ = true;
    desktop_.showAlert(u"正在上传简历：" + filePath, false);
    desktop_.startUploadTimer();
}

bool UploadQueue::requeue(const std::string& key, const std::u16string& filePath) {
    try {
        queueResume(key, filePath);
        return true;
    } catch (...) {
        // The line could not be written: nothing was queued, and the user sees
        // why, as for a download.
        desktop_.reportCurrentError();
        return false;
    }
}

void UploadQueue::finish(const std::string& key) {
    store_.dropLine(key);
    uploadMap_.remove(key);
}

void UploadQueue::stopWhenEmpty() {
    // Kept apart from finish, so the timer is checked once after a whole pass over the records.
    if (uploadMap_.empty())
        desktop_.stopUploadTimer();
}

void UploadQueue::recordEvent(const std::string& key, UploadEvent event,
                              const std::u16string& message) {
    // Without a road, events are dropped.
    if (road_)
        road_->recordEvent(key, event, message);
}

} // namespace kv
