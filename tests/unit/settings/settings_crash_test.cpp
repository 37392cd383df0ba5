// A writer killed while it rewrites the file leaves a whole file: every entry
// it had finished is there, with its full value, and nothing half-written.
// Nor does it leave litter: whatever temporary it had is gone once the next
// write has run.
// Left out of the Windows build: the writer is a forked child killed with
// SIGKILL, and inotify shows the rewrite; Windows has neither fork nor these.
#ifndef _WIN32
#include "client/settings/atomic_file.h"
#include "client/settings/ini_document.h"
#include "client/settings/settings_file.h"
#include "temp_folder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using kv::settings::kSettingsPath;
using kv::settings::TemporaryName;

std::string queueKey(int i) {
    char key[33];
    std::snprintf(key, sizeof key, "%032X", i);
    return key;
}

std::string queuedPath(int i) {
    return "/home/u/" + std::string(400, 'p') + std::to_string(i);
}

// Entries of another program, big enough that rewriting the file takes a
// while, so that the kill falls into the rewrite.
std::string unknownSection() {
    std::string text = "[unknown]\r\n";
    for (int i = 0; i < 2000; ++i)
        text += "line" + std::to_string(i) + "=" + std::string(1000, 'u') + "\r\n";
    return text;
}

// One queue entry, written as the client writes it, or with a temporary that
// has its name from the start (the road of file systems without unnamed files).
void queue(int i, TemporaryName naming) {
    if (naming == TemporaryName::WhenComplete) {
        kv::settings::writeValue(kSettingsPath, "UPDLOAD_RESUMES", queueKey(i), queuedPath(i));
        return;
    }
    kv::settings::IniDocument document(kv::settings::readWholeFile(kSettingsPath).bytes);
    document.setValue("UPDLOAD_RESUMES", queueKey(i), queuedPath(i));
    kv::settings::replaceFileAtomically(kSettingsPath, document.text(), naming);
}

// Queues entries 0, 1, 2 ... and reports each finished one on `report`, until killed.
[[noreturn]] void writeForever(int report, TemporaryName naming) {
    for (int i = 0;; ++i) {
        queue(i, naming);
        if (::write(report, &i, sizeof i) != sizeof i)
            ::_exit(1);
    }
}

// Waits for the next time a file in the watched folder is created, truncated
// or written: the writer is then inside a rewrite.
void waitForRewrite(int watch) {
    alignas(inotify_event) char events[4096];
    while (::read(watch, events, sizeof events) < 0 && errno == EINTR) {
    }
}

std::vector<std::string> folderEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SettingsCrashSafety : public ::testing::TestWithParam<TemporaryName> {};

TEST_P(SettingsCrashSafety, WriterKilledInARewriteLeavesEveryFinishedEntryAndNoLitter) {
    const TemporaryName naming = GetParam();
    const std::string unknown = unknownSection();
    const int killAfter[] = {1, 3, 6, 10, 15, 21, 1, 2, 3, 4, 5, 6};
    int kills = 0, leftBehind = 0;
    for (const int after : killAfter) {
        kv::test::TempWorkingFolder folder;
        kv::test::writeFile(kSettingsPath, unknown);
        kv::settings::writeValue(kSettingsPath, "server", "host", "http://kept");

        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, ".", IN_CREATE | IN_MODIFY), 0);
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            writeForever(pipeEnds[1], naming);
        }
        ::close(pipeEnds[1]);
        int finished = -1, index = 0;
        while (finished < after && ::read(pipeEnds[0], &index, sizeof index) == sizeof index)
            finished = index;
        // Let the events so far go by, then strike at the next one, a little
        // later each round, so that the kills fall all over the rewrite.
        char drain[4096];
        ::fcntl(watch, F_SETFL, O_NONBLOCK);
        while (::read(watch, drain, sizeof drain) > 0) {
        }
        ::fcntl(watch, F_SETFL, 0);
        waitForRewrite(watch);
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (kills % 6)));
        ::kill(child, SIGKILL);
        ++kills;
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(watch);
        while (::read(pipeEnds[0], &index, sizeof index) == sizeof index)
            finished = index;
        ::close(pipeEnds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

        // The file is exactly the one a writer that stopped after some entry
        // n >= finished would leave.
        const auto keys = kv::settings::listKeys(kSettingsPath, "UPDLOAD_RESUMES");
        ASSERT_GE(static_cast<int>(keys.size()), finished + 1) << "after kill at " << after;
        std::string expected = unknown + "[server]\r\nhost=http://kept\r\n[UPDLOAD_RESUMES]\r\n";
        for (int i = 0; i < static_cast<int>(keys.size()); ++i)
            expected += queueKey(i) + "=" + queuedPath(i) + "\r\n";
        ASSERT_EQ(kv::test::readFile(kSettingsPath), expected) << "after kill at " << after;
        if (folderEntries().size() > 1)
            ++leftBehind;

        // The next writer carries on from there, and clears what the killed
        // one left.
        kv::settings::writeValue(kSettingsPath, "server", "host", "http://next");
        EXPECT_EQ(kv::settings::readValue(kSettingsPath, "server", "host", ""), "http://next");
        EXPECT_EQ(kv::settings::listKeys(kSettingsPath, "UPDLOAD_RESUMES"), keys);
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"setting.ini"})
            << "litter after kill at " << after;
    }
    // A named temporary lives through the whole rewrite, so kills must have
    // caught some; otherwise the clearing above was never put to the test.
    if (naming == TemporaryName::FromTheStart) {
        EXPECT_GT(leftBehind, 0) << "no kill fell inside a rewrite";
    }
    std::cout << "[          ] " << leftBehind << " of " << kills
              << " kills left a temporary until the next write\n";
}

INSTANTIATE_TEST_SUITE_P(, SettingsCrashSafety,
                         ::testing::Values(TemporaryName::WhenComplete,
                                           TemporaryName::FromTheStart),
                         [](const auto& info) {
                             return info.param == TemporaryName::WhenComplete ? "Unnamed"
                                                                              : "NamedFromTheStart";
                         });

} // namespace
#endif // _WIN32
