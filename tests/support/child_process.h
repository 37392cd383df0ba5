#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv::test {

#ifndef _WIN32
// Runs body in a forked child and gives the child's wait status; the child
// ends with body's result as its exit code.
int runInChild(const std::function<int()>& body);
#endif

// How a program ended: stopped from outside (or by itself) with nothing
// tidied up, or with an exit code.
struct Ending {
    bool stopped = false;
    int code = -1;
    bool exitedWith(int expected) const { return !stopped && code == expected; }
};

// Ends the calling process at once, as a kill from outside would: no
// destructors, no buffers flushed.
[[noreturn]] void stopThisProcess();

// Starts program with the arguments; its output goes to a pipe read by
// finish. A program named without a folder is looked for beside the test.
class Program {
public:
    Program(const std::string& program, const std::vector<std::string>& arguments);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // Stops it at once, like stopThisProcess.
    void stop();
    // Waits for the end; gives how it ended, and the output in output.
    Ending finish(std::string* output = nullptr);

private:
    std::intptr_t process_ = -1;
    std::intptr_t out_ = -1;
};

} // namespace kv::test
