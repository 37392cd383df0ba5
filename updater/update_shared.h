#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/platform/file_version.h"
#include "updater/core/package_transfer.h"
#include "updater/core/update_document.h"
#include "updater/core/refusal.h"
#include "updater/core/signed_document.h"
#include "updater/core/update_state.h"

namespace kv::updater {

// The values the window shares with the check and download threads. Held by
// shared pointer, so a worker that outlives the window still finds them.
struct UpdateShared {
    // One atomic value; the end of a transfer and a cancel change it by
    // compare-and-exchange, so only one of them wins.
    std::atomic<int> updateState{usStart};
    // Written before the first tick can start the check, then only read.
    kv::FileVersion clientVersion;
    // Written by the check thread before it stores the outcome; read after
    // that state is seen. The package's seal and the signed version are kept
    // by keyed builds only.
    CheckResult check;
    // Written by the download thread before its end notification stores
    // usDownloaded; read after that state is seen.
    TransferOutcome transfer;
    // Written by the begin notification, read by the progress notification.
    std::atomic<std::int64_t> downloadTotal{0};
};

} // namespace kv::updater
