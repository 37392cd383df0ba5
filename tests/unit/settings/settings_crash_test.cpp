// A writer killed while it rewrites the file leaves a whole file: every entry
// it had finished is there, with its full value, and nothing half-written.
#include "client/settings/settings_file.h"
#include "temp_folder.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kv::settings::kSettingsPath;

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

// Queues entries 0, 1, 2 ... and reports each finished one on `report`, until killed.
[[noreturn]] void writeForever(int report) {
    for (int i = 0;; ++i) {
        kv::settings::writeValue(kSettingsPath, "UPDLOAD_RESUMES", queueKey(i), queuedPath(i));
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

TEST(SettingsCrashSafety, WriterKilledInARewriteLeavesEveryFinishedEntry) {
    const std::string unknown = unknownSection();
    for (const int killAfter : {1, 3, 6, 10, 15, 21}) {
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
            writeForever(pipeEnds[1]);
        }
        ::close(pipeEnds[1]);
        int finished = -1, index = 0;
        while (finished < killAfter && ::read(pipeEnds[0], &index, sizeof index) == sizeof index)
            finished = index;
        // Let the events so far go by, then strike at the next one.
        char drain[4096];
        ::fcntl(watch, F_SETFL, O_NONBLOCK);
        while (::read(watch, drain, sizeof drain) > 0) {
        }
        ::fcntl(watch, F_SETFL, 0);
        waitForRewrite(watch);
        ::kill(child, SIGKILL);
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
        ASSERT_GE(static_cast<int>(keys.size()), finished + 1) << "after kill at " << killAfter;
        std::string expected = unknown + "[server]\r\nhost=http://kept\r\n[UPDLOAD_RESUMES]\r\n";
        for (int i = 0; i < static_cast<int>(keys.size()); ++i)
            expected += queueKey(i) + "=" + queuedPath(i) + "\r\n";
        ASSERT_EQ(kv::test::readFile(kSettingsPath), expected) << "after kill at " << killAfter;

        // The next writer carries on from there.
        kv::settings::writeValue(kSettingsPath, "server", "host", "http://next");
        EXPECT_EQ(kv::settings::readValue(kSettingsPath, "server", "host", ""), "http://next");
        EXPECT_EQ(kv::settings::listKeys(kSettingsPath, "UPDLOAD_RESUMES"), keys);
    }
}

} // namespace
