#pragma once
// POSIX only: Windows has no pipes that live in a folder.
// Runs code that must never wait for a pipe's writer: on a thread of its own,
// with a time limit. When the limit passes, the pipe's writer end is opened so
// that a reader stuck in open() gets free and the thread can be joined.
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

namespace upload_test {

inline bool endsWithoutWaiting(const std::function<void()>& work,
                               const std::filesystem::path& pipe) {
    std::promise<void> ended;
    auto outcome = ended.get_future();
    std::thread runner([&] {
        work();
        ended.set_value();
    });
    const bool inTime = outcome.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    const int writer = inTime ? -1 : ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    runner.join();
    if (writer >= 0)
        ::close(writer);
    return inTime;
}

} // namespace upload_test
