// A settings name that holds no regular file (a FIFO, a folder, a device)
// reads as a missing file, without waiting on a FIFO or reading a device that
// never ends, and a write fails with the usual error.
// Left out of the Windows build: FIFOs, terminals and device links have no
// Windows counterpart here, and the guard forks. A folder in the way is
// covered by SettingsWriteFailure.NamesThePathExactlyAsOpened there too.
#ifndef _WIN32
#include "client/settings/settings_file.h"
#include "temp_folder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kv::settings::kSettingsPath;

// Runs `action` in a child process and returns what it returned, or
// "timed out" when it has not finished in 10 seconds (the child is then
// killed), so that an operation that blocks fails the test instead of hanging it.
std::string runGuarded(const std::function<std::string()>& action) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const std::string result = action();
        (void)!::write(pipeEnds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string result;
    pollfd ready{pipeEnds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            timedOut = true;
            break;
        }
        char buffer[512];
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    if (timedOut)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (timedOut)
        return "timed out";
    return WIFEXITED(status) ? result : "child crashed";
}

// Every operation on the name, as one line of text.
std::string everyOperation() {
    std::string seen =
        "read: " + kv::settings::readValue(kSettingsPath, "server", "host", "http://") +
        "; keys: " + std::to_string(kv::settings::listKeys(kSettingsPath, "JOB_URLS").size());
    try {
        kv::settings::writeValue(kSettingsPath, "server", "host", "http://new");
        seen += "; write: no error";
    } catch (const kv::settings::SettingsWriteError& error) {
        seen += std::string("; write: ") + error.what();
    }
    kv::settings::deleteKey(kSettingsPath, "JOB_URLS", "site");
    return seen + "; delete: silent";
}

const std::string kAsMissing =
    "read: http://; keys: 0; write: Unable to write to ./setting.ini; delete: silent";

TEST(SettingsSpecialFile, FifoReadsAsMissingWithoutBlocking) {
    kv::test::TempWorkingFolder folder;
    ASSERT_EQ(::mkfifo(kSettingsPath, 0666), 0);
    EXPECT_EQ(runGuarded(everyOperation), kAsMissing);
    EXPECT_TRUE(std::filesystem::is_fifo(kSettingsPath));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1); // no temporary left beside it
}

TEST(SettingsSpecialFile, FolderAndDevicesReadAsMissing) {
    kv::test::TempWorkingFolder folder;
    std::filesystem::create_directory("setting.ini");
    std::filesystem::create_directory("setting.ini/inside");
    EXPECT_EQ(runGuarded(everyOperation), kAsMissing) << "folder";
    EXPECT_TRUE(std::filesystem::is_directory("setting.ini/inside"));
    std::filesystem::remove_all("setting.ini");

    // /dev/null reads as an empty file; a terminal with no input would keep
    // a read waiting. Neither is a settings file.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string terminalPath = ::ptsname(terminal);
    for (const std::string& device : {std::string("/dev/null"), terminalPath}) {
        std::filesystem::create_symlink(device, kSettingsPath);
        EXPECT_EQ(runGuarded(everyOperation), kAsMissing) << device;
        EXPECT_TRUE(std::filesystem::is_character_file(device)) << device;
        std::filesystem::remove(kSettingsPath);
    }
    ::close(terminal);
}

} // namespace
#endif // _WIN32
