#include "client/settings/atomic_file.h"

#include "client/settings/settings_error.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::settings {

namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The file that a write really replaces: the target of a link, else the path.
std::string replacedPath(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
        const auto target = std::filesystem::weakly_canonical(path, error);
        if (!error)
            return target.string();
    }
    return path;
}

std::string folderOf(const std::string& path) {
    const auto folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// Fills the temporary with the bytes and the old file's permission bits (and
// owner, where allowed), and flushes it to the disk.
bool fill(const TemporaryFile& file, std::string_view bytes, const struct stat* old) {
    const int fd = file.descriptor();
    if (old) {
        if (::fchmod(fd, old->st_mode & 07777) != 0)
            return false;
        // Only a privileged writer can give the new file the old one's owner;
        // anyone else ends up owning it, which changes nothing they can do with it.
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid())
            (void)!::fchown(fd, old->st_uid, old->st_gid);
    }
    return writeAll(fd, bytes) && ::fsync(fd) == 0;
}

} // namespace

FileContent readWholeFile(const std::string& path) {
    // Look before opening: opening a FIFO would wait for a writer, and a
    // device may never end.
    struct stat entry {};
    if (::stat(path.c_str(), &entry) != 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        return {missing ? FileContent::Status::Missing : FileContent::Status::Unreadable, {}};
    }
    if (!S_ISREG(entry.st_mode))
        return {FileContent::Status::NotAFile, {}};
    // Non-blocking in case something else has taken the name meanwhile.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        return {missing ? FileContent::Status::Missing : FileContent::Status::Unreadable, {}};
    }
    if (::fstat(fd.get(), &entry) != 0 || !S_ISREG(entry.st_mode))
        return {FileContent::Status::NotAFile, {}};
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {FileContent::Status::Unreadable, {}};
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return {FileContent::Status::Read, std::move(bytes)};
}

void replaceFileAtomically(const std::string& path, std::string_view bytes, TemporaryName naming) {
    const std::string target = replacedPath(path);
    const auto fail = [&path]() { throw SettingsWriteError(path); };

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        fail();
    if (exists && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0))
        fail();

    removeDeadWritersTemporaries(target);
    for (;;) {
        TemporaryFile file(target, naming);
        if (file.descriptor() < 0 || !fill(file, bytes, exists ? &old : nullptr))
            fail();
        if (file.replaceTarget())
            break;
        // A complete unnamed file that the system would not name: write the
        // bytes once more into a named temporary.
        if (!file.unnamed() || naming == TemporaryName::FromTheStart)
            fail();
        naming = TemporaryName::FromTheStart;
    }

    // Make the rename itself durable; the new content is in place either way.
    Descriptor folder(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
}

} // namespace kv::settings
