#include "common/platform/process.h"

#include <climits>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace kv {

std::string executablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

bool startDetached(std::string_view commandLine) {
    const std::vector<std::string> args = splitCommandLine(commandLine);
    if (args.empty() || args[0].empty())
        return false;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawn (not posix_spawnp): like the system's process creation with an
    // explicit path, no search of PATH. Descriptors opened with O_CLOEXEC stay behind.
    const int rc = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
}

} // namespace kv
