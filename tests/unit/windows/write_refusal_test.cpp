// Writes on Windows that must be refused or must clean up: a read-only file
// stays as it is, and a writer's temporary left by a process that has ended
// is removed by the next write, while a running writer's stays.
#include "client/settings/settings_file.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <windows.h>

namespace {

using kv::settings::kSettingsPath;
using kv::test::folderEntries;
using kv::test::readBytes;
using kv::test::writeBytes;

// The id of a process that has ended: this program, started to list no test.
DWORD endedProcess() {
    char self[MAX_PATH + 1];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string line = std::string("\"") + self + "\" --gtest_filter=-*";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &started))
        return 0;
    WaitForSingleObject(started.hProcess, 30000);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return started.dwProcessId;
}

class WriteRefusal : public kv::test::InScratchFolder {
protected:
    WriteRefusal() : InScratchFolder("kv-refusal-") {}
};

TEST_F(WriteRefusal, ReadOnlyFileIsRefusedAndKept) {
    const std::string before = "[server]\r\nhost=http://old\r\n";
    writeBytes(kSettingsPath, before);
    ASSERT_TRUE(SetFileAttributesA(kSettingsPath, FILE_ATTRIBUTE_READONLY));
    std::string error = "no error";
    try {
        kv::settings::writeValue(kSettingsPath, "server", "host", "http://new");
    } catch (const kv::settings::SettingsWriteError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Unable to write to ./setting.ini");
    EXPECT_NO_THROW(kv::settings::deleteKey(kSettingsPath, "server", "host"));
    EXPECT_EQ(readBytes(kSettingsPath), before);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"setting.ini"}); // no temporary left
}

TEST_F(WriteRefusal, TemporariesOfEndedWritersAreRemoved) {
    writeBytes(kSettingsPath, "[server]\r\nhost=http://old\r\n");
    const DWORD ended = endedProcess();
    ASSERT_NE(ended, 0u);
    const std::string dead = std::to_string(ended);
    const std::string alive = std::to_string(GetCurrentProcessId());
    const std::vector<std::string> removed = {"setting.ini.tmp" + dead + "-0",
                                              "setting.ini.tmp" + dead + "-17"};
    std::vector<std::string> kept = {
        "setting.ini",
        "setting.ini.tmp" + alive + "-0", // a writer that still runs
        "setting.ini.tmp" + dead,         // not a name the writers give
        "setting.ini.tmp" + dead + "-0.bak",
        "setting.ini.tmpx-0",
        "other.ini.tmp" + dead + "-0",
    };
    for (const auto& name : removed)
        writeBytes(name, "[server]\r\nhost=http://half");
    for (const auto& name : kept)
        if (name != "setting.ini")
            writeBytes(name, "kept");

    kv::settings::writeValue(kSettingsPath, "server", "host", "http://new");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folderEntries(), kept);
    EXPECT_EQ(kv::settings::readValue(kSettingsPath, "server", "host", ""), "http://new");
}

} // namespace
