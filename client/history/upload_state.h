#pragma once
#include <optional>
#include <string_view>

namespace kv::history {

// Where a captured download stands on its road to the server. The numbers are
// what the database stores: never renumber a state, only add new ones.
enum class UploadState : int {
    Queued = 0,         // in the upload queue, no request yet
    WaitingLogin = 1,   // a tick found no logged-in server page
    Sent = 2,           // request handed to the page, answer awaited
    Succeeded = 3,      // the server accepted it
    Failed = 4,         // the server refused it; the row's message says why
    FileUnreadable = 5, // the file was gone or could not be read
    DownloadOnly = 6,   // announced only, never queued
    Superseded = 7,     // a newer download of the same address took its queue place
};

// The label the window shows, UTF-8.
std::string_view stateText(UploadState state);

// A failure the user is told about (counted until seen).
bool isFailure(UploadState state);

// Still in the uploader's hands: at most one such row per download key.
bool isPending(UploadState state);

// The state a stored number stands for; nothing for a number no state has.
std::optional<UploadState> stateFromCode(int code);

} // namespace kv::history
