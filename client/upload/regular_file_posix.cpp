#include "client/upload/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

std::string utf8(std::u16string_view wide) {
    const std::u8string text = std::filesystem::path(wide).u8string();
    return std::string(text.begin(), text.end());
}

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void appendRegularFile(std::string& out, std::u16string_view path, std::size_t extra) {
    const std::string name = utf8(path);
    if (path.empty())
        throw std::runtime_error("cannot open an empty path");
    // Opened without waiting, so a pipe with no writer cannot hold up the
    // window; the type is checked on the open descriptor.
    FileDescriptor file{
        ::open(std::filesystem::path(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0)
        throw std::runtime_error("cannot open " + name);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw std::runtime_error("not a regular file: " + name);
    const std::size_t start = out.size();
    std::size_t length = 0;
    // The size is a hint: the file may grow or shrink while it is read.
    std::size_t room = static_cast<std::size_t>(info.st_size) + 1;
    out.reserve(start + room + extra);
    for (;;) {
        out.resize(start + length + room);
        const ssize_t got = ::read(file.fd, out.data() + start + length, room);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            out.resize(start);
            throw std::runtime_error("cannot read " + name);
        }
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
        room = 1 << 16;
    }
    out.resize(start + length);
}

} // namespace kv
