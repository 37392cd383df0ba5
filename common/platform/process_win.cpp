/*
 * Gets the program file's path from the system, and starts a command line as a detached process
 * whose handles are released at once.
 */
#include "common/platform/process.h"

#include <windows.h>

namespace kv {

std::string executablePath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A path that filled the buffer was cut, and the count then equals the size; the call is
        // tried again with 260 characters doubled to 520, and so on.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2); // cut off: ask again with more room
    }
}

bool startDetached(std::string_view commandLine) {
    const std::vector<std::string> args = splitCommandLine(commandLine);
    if (args.empty() || args[0].empty())
        return false;
    // The system parses the line itself; CreateProcessA may write into it.
    std::string line(commandLine);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                        &started))
        return false;
    // Nothing waits for the program, so both handles are closed at once; the program keeps
    // running.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

} // namespace kv
