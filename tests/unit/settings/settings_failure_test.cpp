// Writes that cannot reach the disk: the error text, and nothing lost.
//
// The tests run as root, for whom permission bits do not stop a write. The
// permission cases therefore run in a child process that has given up root;
// a full disk is a file-size limit (RLIMIT_FSIZE), which makes write() fail
// part way through exactly as ENOSPC would.
#include "client/settings/settings_file.h"
#include "temp_folder.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using kv::settings::kSettingsPath;
using kv::settings::SettingsWriteError;
using kv::test::readFile;
using kv::test::writeFile;

std::string writeError(const std::string& path, const std::string& section = "server",
                       const std::string& key = "host") {
    try {
        kv::settings::writeValue(path, section, key, "http://new");
    } catch (const SettingsWriteError& error) {
        return error.what();
    }
    return "no error";
}

[[maybe_unused]] std::vector<std::string> folderEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

#ifndef _WIN32
// Runs `action` in a child process without root's privileges (user and group
// "nobody"); returns what the action returned.
std::string runUnprivileged(const std::function<std::string()>& action) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string result;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            result = "could not give up root";
        else
            result = action();
        (void)!::write(pipeEnds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? result : "child crashed";
}

// Lets the process write files of at most `bytes` bytes while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};
#endif // _WIN32

TEST(SettingsWriteFailure, NamesThePathExactlyAsOpened) {
    kv::test::TempWorkingFolder folder;
    writeFile("plain", "not a folder");
    std::filesystem::create_directory("setting.ini"); // in the way of the file

    const std::pair<std::string, std::string> cases[] = {
        {"./setting.ini", "Unable to write to ./setting.ini"},
        {"plain/setting.ini", "Unable to write to plain/setting.ini"},
        {"./missing/setting.ini", "Unable to write to ./missing/setting.ini"},
        {"/proc/setting.ini", "Unable to write to /proc/setting.ini"},
    };
    for (const auto& [path, text] : cases)
        EXPECT_EQ(writeError(path), text) << path;
    EXPECT_EQ(readFile("plain"), "not a folder");
    EXPECT_TRUE(std::filesystem::is_directory("setting.ini"));
    EXPECT_TRUE(std::filesystem::is_empty("setting.ini"));
}

// Left out of the Windows build: a full disk is a file-size limit
// (RLIMIT_FSIZE) and the permission cases give up root in a forked child.
// tests/unit/windows/write_refusal_test.cpp refuses a read-only file there.
#ifndef _WIN32
TEST(SettingsWriteFailure, FullDiskLeavesThePreviousFileByteForByte) {
    kv::test::TempWorkingFolder folder;
    const std::string before = "; kept\r\n[server]\r\nhost=http://old\r\n[UPDLOAD_RESUMES]\n"
                               "0CC175B9C0F1B6A831C399E269772661=/home/u/a.doc\n";
    writeFile(kSettingsPath, before);
    std::string error;
    {
        FileSizeLimit limit(before.size()); // room for the old content, not the new
        try {
            kv::settings::writeValue(kSettingsPath, "server", "host", "http://a.longer.address");
        } catch (const SettingsWriteError& e) {
            error = e.what();
        }
    }
    EXPECT_EQ(error, "Unable to write to ./setting.ini");
    EXPECT_EQ(readFile(kSettingsPath), before);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"setting.ini"}); // no temporary left
}

TEST(SettingsWriteFailure, FailedDeletionIsSilentAndTheEntryStays) {
    kv::test::TempWorkingFolder folder;
    const std::string before = "[JOB_URLS]\r\nsite=1_http://x\r\nother=0_http://y\r\n";
    writeFile(kSettingsPath, before);
    {
        FileSizeLimit limit(4);
        EXPECT_NO_THROW(kv::settings::deleteKey(kSettingsPath, "JOB_URLS", "site"));
    }
    EXPECT_EQ(readFile(kSettingsPath), before);
    EXPECT_EQ(kv::settings::listKeys(kSettingsPath, "JOB_URLS"),
              (std::vector<std::string>{"site", "other"}));
}

TEST(SettingsWriteFailure, ReadOnlyFileInAWritableFolder) {
    kv::test::TempWorkingFolder folder;
    const std::string before = "[server]\r\nhost=http://old\r\n";
    writeFile(kSettingsPath, before);
    ::chmod(kSettingsPath, 0444);
    ::chmod(".", 0777); // the folder would allow a replacement; the file's bits must refuse it
    EXPECT_EQ(runUnprivileged([] { return writeError(kSettingsPath); }),
              "Unable to write to ./setting.ini");
    EXPECT_EQ(runUnprivileged([] {
                  kv::settings::deleteKey(kSettingsPath, "server", "host");
                  return std::string("silent");
              }),
              "silent");
    EXPECT_EQ(readFile(kSettingsPath), before);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"setting.ini"});
}

TEST(SettingsWriteFailure, ReadOnlyFolder) {
    kv::test::TempWorkingFolder folder;
    ::chmod(".", 0555);
    EXPECT_EQ(runUnprivileged([] { return writeError(kSettingsPath); }),
              "Unable to write to ./setting.ini");
    EXPECT_FALSE(kv::test::fileExists(kSettingsPath));
}

TEST(SettingsWriteFailure, UnreadableFileIsNotReplacedByANewOne) {
    kv::test::TempWorkingFolder folder;
    const std::string before = "[JOB_URLS]\r\nsite=1_http://x\r\n";
    writeFile(kSettingsPath, before);
    ::chmod(kSettingsPath, 0222);
    ::chmod(".", 0777);
    EXPECT_EQ(runUnprivileged([] { return writeError(kSettingsPath, "JOB_URLS", "new"); }),
              "Unable to write to ./setting.ini");
    EXPECT_EQ(readFile(kSettingsPath), before);
}
#endif // _WIN32

} // namespace
