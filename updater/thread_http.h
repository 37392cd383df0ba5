#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "updater/core/package_transfer.h"

namespace kv::updater {

class TForm1;

// How the worker threads reach the window: the download thread's notification
// handlers, and a wake-up when a worker has changed the state. The window
// detaches itself when it goes; a transfer then stops quietly.
class WorkerLink {
public:
    explicit WorkerLink(TForm1* form) : form_(form) {}
    void detach();
    bool abandoned() const { return abandoned_.load(); }

    void begin(std::int64_t total);
    void progress(std::int64_t received);
    // Hands the outcome to the window, then its end notification.
    void end(const TransferOutcome& outcome);
    // The state has changed: the window acts on it now, not at its next tick.
    void wake();

private:
    std::mutex mutex_;
    TForm1* form_;
    std::atomic<bool> abandoned_{false};
};

// The download thread: fetches url into the package file. It runs as soon as
// it is constructed (create it with new) and releases itself when its body
// ends; nobody waits for it or stops it. Throws std::system_error when no
// thread can be created.
class TThreadHttp {
public:
    TThreadHttp(std::string url, std::string packagePath, std::shared_ptr<WorkerLink> link,
                TransferLimits limits = {});
    TThreadHttp(const TThreadHttp&) = delete;
    TThreadHttp& operator=(const TThreadHttp&) = delete;

private:
    void Execute();

    const std::string url;
    const std::string packagePath_;
    const std::shared_ptr<WorkerLink> link_;
    const TransferLimits limits_;
};

} // namespace kv::updater
