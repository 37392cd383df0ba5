#pragma once
#include <cstdint>
#include <functional>

namespace kv::history {

// Told to the store's listener after each change has reached the file, so a
// window can update the one row (or the failure count) that changed.
struct HistoryChange {
    enum class Kind {
        Added,        // a new row
        Changed,      // state, message or content hash of a row
        Removed,      // the row is gone
        FailuresSeen, // every failure now counts as seen (id is 0)
    };
    Kind kind;
    std::int64_t id;
};

using HistoryListener = std::function<void(const HistoryChange&)>;

} // namespace kv::history
