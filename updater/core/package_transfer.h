#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kv::updater {

struct TransferOutcome;

// The notifications of one package transfer, all called on the transferring thread.
struct TransferNotifications {
    // Once, when the final response's body starts, with its announced length
    // (0 when none is announced). Throwing fails the fetch; no end follows.
    std::function<void(std::int64_t total)> begin;
    // After each block of the body, with the body bytes received so far.
    std::function<void(std::int64_t received)> progress;
    // Once, when the body stops, also when it stops early because of an
    // error; with the outcome, which is final.
    std::function<void(const TransferOutcome&)> end;
    // Polled while the transfer runs; true stops it quietly (its owner is gone).
    std::function<bool()> abandoned;
};

// How a transfer ended.
enum class TransferResult {
    Complete,
    Abandoned,   // its owner went away
    Network,     // no connection, an error status, a broken or cut-short body
    NoLength,    // neither an announced nor a signed length (begin failed)
    Write,       // the package file could not be made or written
    TooLarge,    // over maxBytes, announced or as it streamed
    SizeOrHash,  // not the signed size, or not the signed hash
};

struct TransferLimits {
    std::uint64_t maxBytes = 1ull << 30;
    // A signed package: this many bytes exactly (no more is ever written),
    // then this SHA-256 (lower-case hex). Its size is the progress total,
    // whatever the server announces.
    std::optional<std::uint64_t> exactSize;
    std::string sha256;
    // A transfer that gets no byte for this long fails (a network that
    // stalls, a server that stops sending), as does a connection not made
    // within connectTimeout.
    std::chrono::seconds stallTimeout{60};
    std::chrono::seconds connectTimeout{30};
};

struct TransferOutcome {
    TransferResult result = TransferResult::Network;
    bool spaceRanOut = false; // a Write failure for want of disk space
    std::string error;   // why it failed, for diagnostics
    std::string sha256;  // of the bytes written, as they streamed (signed packages)
    bool ok() const { return result == TransferResult::Complete; }
};

// Fetches url (plain http, redirects not followed, no limit on the whole
// time, only on a stall: see TransferLimits) into the
// file at packagePath, which is replaced by a new, empty file first. The status
// is known before the first body byte is written: the body of an error status
// or a redirect passes through the notifications but is not written, and the
// fetch fails. An unsigned response without announced length fails in begin.
// A body that ends before the announced length fails, as does one that goes
// beyond limits.maxBytes or, signed, differs from the signed size or hash;
// nothing beyond the limit is written. The SHA-256 is taken as the bytes are
// written, so the file is never read again for it.
TransferOutcome transferPackage(const std::string& url, const std::string& packagePath,
                                const TransferNotifications& notify,
                                const TransferLimits& limits = {});

} // namespace kv::updater
