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
};

} // namespace kv::updater
