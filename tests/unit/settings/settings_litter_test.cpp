// No temporary file stays in the user's folder: a replacement file has no
// name until it is complete (where the file system offers unnamed files),
// and a write removes the temporaries that killed writers left behind.
// Left out of the Windows build: a dead writer is made with fork, and the
// unnamed temporary is O_TMPFILE, which Windows lacks (its temporaries are
// named from the start). tests/unit/windows/write_refusal_test.cpp removes a
// dead writer's temporary there.
#ifndef _WIN32
#include "client/settings/settings_file.h"
#include "temp_folder.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kv::settings::kSettingsPath;

std::vector<std::string> folderEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A pid that no process has: a child's, once it has ended and been reaped.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(SettingsLitter, WriteRemovesTemporariesOfWritersThatNoLongerRun) {
    kv::test::TempWorkingFolder folder;
    kv::test::writeFile(kSettingsPath, "[server]\r\nhost=http://old\r\n");
    const std::string dead = std::to_string(endedProcess());
    const std::string alive = std::to_string(::getpid());
    const std::vector<std::string> removed = {
        "setting.ini.tmp" + dead + "-0",
        "setting.ini.tmp" + dead + "-17",
    };
    std::vector<std::string> kept = {
        "setting.ini",
        "setting.ini.tmp" + alive + "-0", // a writer that still runs
        "setting.ini.tmp1-0",             // pid 1 always runs
        "setting.ini.tmp" + dead,         // not a name the writers give
        "setting.ini.tmp" + dead + "-0.bak",
        "setting.ini.tmp-" + dead + "-0",
        "setting.ini.tmpx-0",
        "other.ini.tmp" + dead + "-0",
    };
    for (const auto& name : removed)
        kv::test::writeFile(name, "[server]\r\nhost=http://half");
    for (const auto& name : kept)
        if (name != "setting.ini")
            kv::test::writeFile(name, "kept");

    kv::settings::writeValue(kSettingsPath, "server", "host", "http://new");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folderEntries(), kept);
    EXPECT_EQ(kv::settings::readValue(kSettingsPath, "server", "host", ""), "http://new");
}

struct FolderEvent {
    uint32_t mask;
    std::string name;
};

std::vector<FolderEvent> readEvents(int watch) {
    std::vector<FolderEvent> events;
    alignas(inotify_event) char buffer[65536];
    ssize_t got;
    while ((got = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            events.push_back({event->mask, event->len ? event->name : ""});
            at += sizeof(inotify_event) + event->len;
        }
    }
    return events;
}

TEST(SettingsLitter, TemporaryGetsItsNameOnlyWhenComplete) {
    kv::test::TempWorkingFolder folder;
    const int probe = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0)
        GTEST_SKIP() << "the temporary folder's file system has no unnamed files (O_TMPFILE)";
    ::close(probe);
    kv::test::writeFile(kSettingsPath, "[server]\r\nhost=http://old\r\n");

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, ".", IN_CREATE | IN_MODIFY | IN_MOVED_TO), 0);
    kv::settings::writeValue(kSettingsPath, "server", "host", "http://new");
    const std::vector<FolderEvent> events = readEvents(watch);
    ::close(watch);

    // The bytes go into a file that no name in the folder leads to; the
    // temporary name appears (and goes with the rename) only afterwards.
    std::size_t lastWrite = 0, firstName = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const FolderEvent& event = events[i];
        if (event.mask & IN_MODIFY) {
            EXPECT_FALSE(event.name.starts_with("setting.ini")) << "written under its name";
            lastWrite = i + 1;
        }
        if ((event.mask & IN_CREATE) && firstName == events.size())
            firstName = i;
    }
    EXPECT_GT(lastWrite, 0u) << "no write was seen";
    EXPECT_LE(lastWrite, firstName) << "written after it got a name";
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"setting.ini"});
    EXPECT_EQ(kv::test::readFile(kSettingsPath), "[server]\r\nhost=http://new\r\n");
}

} // namespace
#endif // _WIN32
