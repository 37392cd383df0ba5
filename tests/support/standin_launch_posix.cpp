#include "tests/support/standin_launch.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kv::test {

StandinProcess startStandin(const std::string& script) {
    char portFile[] = "/tmp/kv-standin-XXXXXX";
    const int fd = mkstemp(portFile);
    if (fd < 0)
        throw std::runtime_error("standin: no temporary file");
    close(fd);
    unlink(portFile);
    StandinProcess process;
    process.pid = fork();
    if (process.pid == 0) {
        // The stand-in ends with the test, even when the test is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Output of the stand-in goes nowhere; it reports its port through the file.
        freopen("/dev/null", "w", stdout);
        execlp("python3", "python3", script.c_str(), "--port-file", portFile,
               static_cast<char*>(nullptr));
        // Reached only when execlp fails; 127 is the shell's code for a command not found.
        _exit(127);
    }
    for (int i = 0; i < 200 && process.port == 0; ++i) {
        std::ifstream in(portFile);
        // A missing or still empty file gives no number, so the loop waits and tries again.
        if (!(in >> process.port))
            process.port = 0;
        if (process.port == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    unlink(portFile);
    if (process.port == 0) {
        // A child that started but gave no port is stopped before the throw.
        stopStandin(process);
        throw std::runtime_error("standin: the server did not start (" + script + ")");
    }
    return process;
}

void stopStandin(const StandinProcess& process) {
    if (process.pid > 0) {
        kill(process.pid, SIGTERM);
        waitpid(process.pid, nullptr, 0);
    }
}

} // namespace kv::test
