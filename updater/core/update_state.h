#pragma once

namespace kv::updater {

// The controller's states, shared by the window and the worker threads.
enum UpdateState : int {
    usStart = 0,
    usChecking = 1,
    usUpdateFound = 2,
    usUpToDate = 3,
    usNotSupported = 4,
    usLaunchClient = 5,
    usDownloading = 6,
    usDownloaded = 7,
    usServerUnreachable = -1,
    usCancelled = -2,
    // A signed update refused before the download (signature, product,
    // expiry, version): the refusal is shown and the client started.
    usRefused = -3,
};

} // namespace kv::updater
