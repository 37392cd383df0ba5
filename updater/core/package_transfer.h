#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace kv::updater {

// The notifications of one package transfer, all called on the transferring thread.
struct TransferNotifications {
    // Once, when the final response's body starts, with its announced length
    // (0 when none is announced). Throwing fails the fetch; no end follows.
    std::function<void(std::int64_t total)> begin;
    // After each block of the body, with the body bytes received so far.
    std::function<void(std::int64_t received)> progress;
    // Once, when the body stops, also when it stops early because of an error.
    std::function<void()> end;
    // Polled while the transfer runs; true stops it quietly (its owner is gone).
    std::function<bool()> abandoned;
};

struct TransferOutcome {
    bool ok = false;
    bool abandoned = false;
    std::string error; // why it failed, for diagnostics
};

// Fetches url (plain http, redirects not followed, no time limit) into the
// file at packagePath, which is replaced by a new, empty file first. The status
// is known before the first body byte is written: the body of an error status
// or a redirect passes through the notifications but is not written, and the
// fetch fails. A response without announced length fails in begin. A body that
// the server closes before the announced length is not a failure.
TransferOutcome transferPackage(const std::string& url, const std::string& packagePath,
                                const TransferNotifications& notify);

} // namespace kv::updater
