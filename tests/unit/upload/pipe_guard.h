#pragma once
// Runs code that must never wait for a pipe's writer: on a thread of its own,
// with a time limit. When the limit passes, the pipe is let go (its writer
// end opened, or on Windows its server end closed) so that a reader stuck on
// it gets free and the thread can be joined.
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace upload_test {

inline bool endsWithoutWaiting(const std::function<void()>& work,
                               const std::function<void()>& letGo) {
    std::promise<void> ended;
    auto outcome = ended.get_future();
    std::thread runner([&] {
        work();
        ended.set_value();
    });
    const bool inTime = outcome.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!inTime)
        letGo();
    runner.join();
    return inTime;
}

#ifndef _WIN32
// A pipe in a folder (a FIFO), which Windows does not have.
inline bool endsWithoutWaiting(const std::function<void()>& work,
                               const std::filesystem::path& pipe) {
    int writer = -1;
    const bool inTime =
        endsWithoutWaiting(work, [&] { writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); });
    if (writer >= 0)
        ::close(writer);
    return inTime;
}
#endif

} // namespace upload_test
