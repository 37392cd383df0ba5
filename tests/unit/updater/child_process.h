#pragma once
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kv::test {

// Runs body in a forked child and gives the child's wait status; the child
// ends with body's result as its exit code.
int runInChild(const std::function<int()>& body);

// Starts program with the arguments; its output goes to a pipe read by finish.
class Program {
public:
    Program(const std::string& program, const std::vector<std::string>& arguments);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    pid_t pid() const { return pid_; }
    // Waits for the end; gives the wait status, and the output in output.
    int finish(std::string* output = nullptr);

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

} // namespace kv::test
