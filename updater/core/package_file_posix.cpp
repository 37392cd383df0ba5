#include "updater/core/package_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kv::updater {

PackageFile::PackageFile(const std::string& path) {
    // Unlink and create, so a leftover package (or a link in its place) is
    // replaced, never extended or followed.
    ::unlink(path.c_str());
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
        const ssize_t written = ::write(static_cast<int>(handle_), data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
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
    handle_ = kNone;
    return ::close(fd) == 0;
}

} // namespace kv::updater
