/*
 * Implements PackageFile on POSIX with a write-only descriptor created fresh at the path. Writes
 * are repeated until every byte is written, and close reports any failure the system deferred.
 */
#include "updater/core/package_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kv::updater {

void PackageFile::noteFailure(int error) {
    error_ = std::strerror(error);
    // The space flag is cleared again by any later failure of another kind.
    spaceRanOut_ = error == ENOSPC || error == EDQUOT;
}

PackageFile::PackageFile(const std::string& path) {
    // Unlink and create, so a leftover package (or a link in its place) is
    // replaced, never extended or followed.
    ::unlink(path.c_str());
    // O_EXCL with O_NOFOLLOW fails if anything appears at the name between the unlink and the
    // open. A failed unlink, for example when nothing is there, is ignored, and the mode is still
    // subject to the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        error_ = std::strerror(errno);
    else
        handle_ = fd;
}

PackageFile::~PackageFile() {
    close();
}

bool PackageFile::write(const char* data, std::size_t size) {
    while (size > 0) {
        // write may accept fewer bytes than asked; the loop advances and writes the rest. Once the
        // file is closed, the descriptor is -1 and the failure is recorded.
        const ssize_t written = ::write(static_cast<int>(handle_), data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            noteFailure(errno);
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool PackageFile::close() {
    if (!isOpen())
        return false;
    const int fd = static_cast<int>(handle_);
    // The handle is cleared before closing, so the destructor never closes the descriptor a second
    // time, even when this close fails.
    handle_ = kNone;
    if (::close(fd) == 0)
        return true;
    noteFailure(errno);
    return false;
}

bool PackageFile::remove(const std::string& path) {
    // A name that is already absent counts as removed.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace kv::updater
