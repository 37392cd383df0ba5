#include "client/settings/temporary_file.h"
#include "client/settings/temporary_name.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <unistd.h>

namespace kv::settings {

namespace {

std::string folderOf(const std::string& path) {
    const auto folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// Unnamed files are not offered by every file system (nor by old kernels,
// which take O_TMPFILE for a plain open of the folder).
bool unnamedNotOffered(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

} // namespace

TemporaryFile::TemporaryFile(const std::string& target, TemporaryName naming) : target_(target) {
    if (naming == TemporaryName::WhenComplete) {
        fd_ = ::open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0 || !unnamedNotOffered(errno))
            return;
    }
    // A fresh name in the same folder, so that the rename stays on one file system.
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
        name_ = temporaryName(target, ::getpid(), attempt);
        fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0)
        name_.clear();
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!name_.empty())
        ::unlink(name_.c_str());
}

bool TemporaryFile::giveName() {
    if (!name_.empty())
        return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(target_, ::getpid(), attempt);
        // Through /proc any user may link the file; without /proc only a
        // privileged one may, by the descriptor itself.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno == ENOENT && ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)) {
            name_ = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool TemporaryFile::replaceTarget() {
    if (fd_ < 0 || !giveName() || ::rename(name_.c_str(), target_.c_str()) != 0)
        return false;
    name_.clear();
    return true;
}

void removeDeadWritersTemporaries(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = std::filesystem::path(temporaryPrefix(target)).filename().string();
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix))
            continue;
        const auto writer = static_cast<pid_t>(writerOf(name.substr(prefix.size())));
        // kill(pid, 0) sends nothing; ESRCH says that no process has the pid.
        if (writer > 0 && ::kill(writer, 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

} // namespace kv::settings
