#pragma once
#include "client/history/history_row.h"

#include <functional>
#include <string>

namespace kv::history::test {

// A fresh folder under the system's temporary folder, removed with the
// object (made writable again first, for tests that took write bits away).
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A download with the fields the window shows filled in.
NewDownload download(const std::string& filePath, const std::string& key, std::int64_t at,
                     UploadState state = UploadState::Queued);

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);

// One text value read through a connection of the test's own, not the store's.
std::string inspect(const std::string& dbPath, const std::string& sql);
void execute(const std::string& dbPath, const std::string& sql);

// Runs `work` in a child process, as an unprivileged user (nobody) when asked
// and the tests run as root, so that permission bits apply. Its exit code and
// the text it wrote to the given descriptor come back; a child that has not
// ended after ten seconds is stopped (exit code -1), so a test that would wait
// forever fails instead.
struct ChildResult {
    int exitCode = -1;
    std::string text;
};
enum class As { Myself, Nobody };
#ifndef _WIN32 // fork, setuid and alarm: POSIX only
ChildResult runInChild(As user, const std::function<int(int textFd)>& work);
#endif

} // namespace kv::history::test
