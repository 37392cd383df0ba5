#pragma once

namespace kv {

// What became of a queued record at a step of the upload tick, told to whoever
// keeps the road of each resume (the upload history). The record's Status
// says the same in fewer words; these also name the wait for a login.
enum class UploadEvent {
    WaitingLogin, // a tick found no logged-in server page: the record waits
    Sent,         // the request was handed to the page; the answer is awaited
    Succeeded,    // the server's answer accepted it
    Failed,       // the server's answer refused it; the message says why
    FileError,    // no request could be made: no frame, or the file cannot be read
    FileChanged,  // the file is no longer the one captured: nothing was sent
};

} // namespace kv
