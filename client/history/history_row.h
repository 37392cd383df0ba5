#pragma once
#include "client/history/upload_state.h"

#include <cstdint>
#include <optional>
#include <string>

// Texts are UTF-8; times are seconds since the epoch.
namespace kv::history {

// A download as the client captures it.
struct NewDownload {
    std::string key;         // download key (MD5 of the address); empty when there is none
    std::string filePath;    // full path of the saved file
    std::string siteCaption; // the tab's caption at the time of the download
    std::string siteHost;    // the site's host at that time
    std::int64_t downloadedAt = 0;
    std::optional<std::int64_t> sizeBytes;   // nothing when unknown
    UploadState state = UploadState::Queued; // Queued, or DownloadOnly when only announced
};

// One row of the history as the window shows it.
struct HistoryRow {
    std::int64_t id = 0;
    std::string key;
    std::string filePath;
    std::string folder;   // the path without its file name and last separator ("/" at the root)
    std::string fileName; // the path's last part
    std::string siteCaption;
    std::string siteHost;
    std::int64_t downloadedAt = 0;
    std::optional<std::int64_t> sizeBytes;
    UploadState state = UploadState::Queued;
    std::string message; // the server's or the client's reason for a failure
    std::int64_t changedAt = 0;
    std::string sha256; // 64 lower-case hex digits; empty until the content is hashed
    bool seen = true;   // false for a failure the user has not seen yet
    // 此前已上传: when another row with the same content first succeeded.
    std::optional<std::int64_t> previousSuccessAt;
};

// What the window's filter and search box ask for.
struct HistoryFilter {
    std::optional<UploadState> state; // nothing: every state
    std::string search; // part of the file name, taken literally ("%" is a percent sign)
};

} // namespace kv::history
