// Writes on Windows that must be refused or must clean up: a read-only file
// stays as it is, and a writer's temporary left by a process that has ended
// is removed by the next write, while a running writer's stays.
#include "client/settings/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <windows.h>

namespace {

using kv::settings::kSettingsPath;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> folderEntries() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE listing = FindFirstFileA("*", &found);
    if (listing == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(listing, &found));
    FindClose(listing);
    std::sort(names.begin(), names.end());
    return names;
}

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

class WriteRefusal : public ::testing::Test {
  protected:
    void SetUp() override {
        char base[MAX_PATH + 1];
        GetTempPathA(sizeof base, base);
        folder_ = std::string(base) + "kv-refusal-" + std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
        GetCurrentDirectoryA(sizeof previous_, previous_);
        ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));
    }
    void TearDown() override {
        for (const std::string& name : folderEntries()) {
            SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(name.c_str());
        }
        SetCurrentDirectoryA(previous_);
        RemoveDirectoryA(folder_.c_str());
    }

  private:
    std::string folder_;
    char previous_[MAX_PATH + 1] = {};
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
