/*
 * Runs code and programs in child processes on POSIX. Program spawns a program with its standard
 * output on a pipe and keeps the pipe's read end and the pid; finish drains the pipe, reaps the
 * child and maps the wait status to an Ending, and the destructor calls finish when it has not
 * run.
 */
#include "tests/support/child_process.h"

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kv::test {

int runInChild(const std::function<int()>& body) {
    // Flushes every stdio stream first, so buffered output is not written twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

void stopThisProcess() {
    std::raise(SIGKILL);
    ::_exit(137);
}

Program::Program(const std::string& program, const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdout goes to the pipe, while stderr stays the test's; the child also drops its copy
    // of the read end.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
    process_ = pid;
    if (r != 0)
        throw std::runtime_error("cannot start " + program);
}

Program::~Program() {
    if (process_ > 0)
        finish();
}

void Program::stop() {
    ::kill(static_cast<pid_t>(process_), SIGKILL);
}

Ending Program::finish(std::string* output) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(static_cast<int>(out_), buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(static_cast<int>(out_));
    out_ = -1;
    int status = 0;
    ::waitpid(static_cast<pid_t>(process_), &status, 0);
    process_ = -1;
    if (output)
        *output = text;
    Ending ending;
    // Only SIGKILL counts as stopped; code stays -1 unless the child exited normally.
    ending.stopped = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ending.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ending;
}

} // namespace kv::test
