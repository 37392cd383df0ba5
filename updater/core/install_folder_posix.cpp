/*
 * Implements OutputFile and InstallFolder with POSIX descriptors. An InstallFolder holds an open
 * folder descriptor and resolves each name from it with the *at calls; its lookups and opens do
 * not follow a link in the last part. Failures come back as false with the system's errno, which
 * is saved and restored around any cleanup call. Both types own their descriptor: a move takes it
 * or swaps it, and the destructor closes what is still open.
 */
#include "updater/core/install_folder.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kv::updater {

namespace {

int fdOf(std::intptr_t handle) {
    return static_cast<int>(handle);
}

NodeInfo infoOf(const struct stat& st) {
    NodeInfo info;
    info.kind = S_ISREG(st.st_mode)   ? NodeKind::File
                : S_ISDIR(st.st_mode) ? NodeKind::Folder
                : S_ISLNK(st.st_mode) ? NodeKind::Link
                                      : NodeKind::Other;
    // 07777 keeps the permission, set-ID and sticky bits and drops the type bits. st_dev is the
    // device that removeTree compares against.
    info.mode = st.st_mode & 07777;
    info.volume = st.st_dev;
    return info;
}

// Deletes name in the folder dirfd and everything below it; see removeTree.
bool removeTreeAt(int dirfd, const char* name, dev_t volume) {
    struct stat st {};
    // The name is not followed, so a link to a folder is not S_ISDIR and is unlinked itself. A
    // name already gone counts as removed.
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT;
    // A folder on another device is a mount point. EXDEV stops the walk before it deletes another
    // file system's content.
    if (st.st_dev != volume) {
        errno = EXDEV;
        return false;
    }
    // O_NOFOLLOW makes the open fail if the name became a link after the fstatat above.
    const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    // Listed first: what readdir shows of a folder changing under it is unspecified.
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; only a cleared errno tells the two
    // apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..")
            names.push_back(child);
    }
    int error = errno;
    // Each child is tried even after a failure, and the first error is the one reported, so as
    // much as possible is removed.
    for (const std::string& child : names)
        if (!removeTreeAt(::dirfd(dir), child.c_str(), volume) && error == 0)
            error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        return false;
    }
    // The folder itself goes only when every child went. ENOENT means it was already removed.
    return ::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

long limitOf(int fd, int name, long fallback) {
    // fpathconf gives -1 for no limit or an error; the compile-time constant is used then.
    const long value = ::fpathconf(fd, name);
    return value > 0 ? value : fallback;
}

} // namespace

OutputFile::~OutputFile() {
    if (handle_ >= 0)
        ::close(fdOf(handle_));
}

bool OutputFile::isOpen() const {
    return handle_ >= 0;
}

bool OutputFile::write(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t w = ::write(fdOf(handle_), data, size);
        // A write interrupted by a signal is retried, and a short write advances data and loops.
        // So the whole buffer is written, or false is returned.
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return false;
        data += w;
        size -= static_cast<std::size_t>(w);
    }
    return true;
}

bool OutputFile::setModified(const timespec& time) {
    // UTIME_OMIT keeps the access time; only the modification time changes.
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    return ::futimens(fdOf(handle_), times) == 0;
}

bool OutputFile::close() {
    // The handle is marked closed before close runs, so the destructor does not close it a second
    // time even when close fails.
    return ::close(fdOf(std::exchange(handle_, -1))) == 0;
}

InstallFolder::InstallFolder(InstallFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

InstallFolder& InstallFolder::operator=(InstallFolder&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
}

InstallFolder::~InstallFolder() {
    if (handle_ >= 0)
        ::close(fdOf(handle_));
}

InstallFolder InstallFolder::open(const std::string& path) {
    InstallFolder folder;
    folder.handle_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder;
}

InstallFolder InstallFolder::child(const std::string& name) const {
    InstallFolder folder;
    folder.handle_ =
        ::openat(fdOf(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return folder;
}

bool InstallFolder::isOpen() const {
    return handle_ >= 0;
}

bool InstallFolder::look(const std::string& name, NodeInfo& info) const {
    struct stat st {};
    if (::fstatat(fdOf(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    info = infoOf(st);
    return true;
}

bool InstallFolder::lookSelf(NodeInfo& info) const {
    struct stat st {};
    if (::fstat(fdOf(handle_), &st) != 0)
        return false;
    info = infoOf(st);
    return true;
}

bool InstallFolder::makeFolder(const std::string& name, unsigned mode) const {
    return ::mkdirat(fdOf(handle_), name.c_str(), mode) == 0;
}

bool InstallFolder::removeFile(const std::string& name) const {
    return ::unlinkat(fdOf(handle_), name.c_str(), 0) == 0;
}

bool InstallFolder::removeFolder(const std::string& name) const {
    return ::unlinkat(fdOf(handle_), name.c_str(), AT_REMOVEDIR) == 0;
}

bool InstallFolder::move(const InstallFolder& from, const std::string& fromName,
                         const InstallFolder& to, const std::string& toName) {
    return ::renameat(fdOf(from.handle_), fromName.c_str(), fdOf(to.handle_), toName.c_str()) == 0;
}

bool InstallFolder::moveToFree(const InstallFolder& from, const std::string& fromName,
                               const InstallFolder& to, const std::string& toName) {
    // renameat would also replace an empty folder; whoever calls this has
    // made sure that nothing is there.
    return ::renameat(fdOf(from.handle_), fromName.c_str(), fdOf(to.handle_), toName.c_str()) == 0;
}

bool InstallFolder::removeTree(const std::string& name) const {
    struct stat self {};
    if (::fstat(fdOf(handle_), &self) != 0)
        return false;
    return removeTreeAt(fdOf(handle_), name.c_str(), self.st_dev);
}

OutputFile InstallFolder::create(const std::string& name, unsigned mode, bool exact) const {
    OutputFile file;
    // O_EXCL with O_CREAT fails with EEXIST on any existing name, a dangling link included. The
    // mode given to openat is reduced by the creation mask.
    file.handle_ = ::openat(fdOf(handle_), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // fchmod sets the bits exactly, mask undone. On failure the descriptor is closed by replacing
    // file, and the fchmod error is restored.
    if (file.handle_ >= 0 && exact && ::fchmod(fdOf(file.handle_), mode) != 0) {
        const int error = errno;
        file = OutputFile();
        errno = error;
    }
    return file;
}

bool InstallFolder::readAll(const std::string& name, std::string& text) const {
    const int fd = ::openat(fdOf(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR)
            continue;
        // r == 0 is the end of the file and a success. errno is kept across close, so a read error
        // reaches the caller.
        if (r <= 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return r == 0;
        }
        text.append(buffer, static_cast<std::size_t>(r));
    }
}

bool InstallFolder::writable(const std::string& name) const {
    // Creating and removing names needs write and search rights on the folder, checked with the
    // effective IDs. "." checks the held folder itself.
    return ::faccessat(fdOf(handle_), name.empty() ? "." : name.c_str(), W_OK | X_OK, AT_EACCESS) ==
           0;
}

std::optional<FreeSpace> InstallFolder::freeSpace() const {
    struct statvfs vfs {};
    if (::fstatvfs(fdOf(handle_), &vfs) != 0)
        return std::nullopt;
    FreeSpace space;
    // f_bavail counts f_frsize units, 4096 when that is 0; 1000 free units of 4096 give 4096000
    // bytes. f_files of 0 means no node limit is reported.
    space.block = vfs.f_frsize ? vfs.f_frsize : 4096;
    space.bytes = std::uint64_t(vfs.f_bavail) * space.block;
    space.nodesLimited = vfs.f_files != 0;
    space.nodes = vfs.f_favail;
    return space;
}

long InstallFolder::nameMax() const {
    return limitOf(fdOf(handle_), _PC_NAME_MAX, NAME_MAX);
}

long InstallFolder::pathMax() const {
    return limitOf(fdOf(handle_), _PC_PATH_MAX, PATH_MAX);
}

std::filesystem::path nativePath(const std::string& path) {
    return path;
}

std::string absoluteFolder(std::string folder) {
    // One trailing '/' is dropped, but "/" stays. If absolute fails, the trimmed folder is
    // returned as it is.
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    return ec ? folder : absolute.string();
}

std::string programPath(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

} // namespace kv::updater
