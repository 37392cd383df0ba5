#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::updater {

// The file a package transfer writes into, in binary. Opening removes a
// leftover of an earlier run and makes a new file: a link in its place is
// removed, never followed, and a file that appears in between is refused, not
// taken over. The path is in the system's 8-bit code page.
class PackageFile {
public:
    explicit PackageFile(const std::string& path);
    ~PackageFile();
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    bool isOpen() const { return handle_ != kNone; }
    // Why the file could not be made, written or closed, in the system's words.
    const std::string& error() const { return error_; }
    // The last failure was the disk (or the user's quota) running out of space.
    bool spaceRanOut() const { return spaceRanOut_; }
    // Writes all of data; false when any of it could not be written.
    bool write(const char* data, std::size_t size);
    // False when the system reports a failure on closing (a write it had kept back).
    bool close();

    // Removes the file at path (a link itself, never what it points to);
    // true when nothing is there afterwards.
    static bool remove(const std::string& path);

private:
    // Records a failure: errno on POSIX, GetLastError() on Windows.
    void noteFailure(int error);

    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone; // a descriptor, or a Windows handle
    std::string error_;
    bool spaceRanOut_ = false;
};

} // namespace kv::updater
