/*
 * Holds a per-user exclusive flock on a lock file for as long as this object lives; fd_ stays -1
 * when the file cannot be opened or another process holds the lock.
 */
#include "common/platform/instance_lock.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kv {

InstanceLock::InstanceLock(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Blanks and slashes become underscores, so "my app/x" becomes the single file name
    // "my_app_x".
    std::string file = name;
    for (char& c : file)
        if (c == ' ' || c == '/')
            c = '_';
    if (runtime && *runtime)
        path_ = std::string(runtime) + "/" + file + ".lock";
    else // shared by all users: each gets a file of its own
        path_ = "/tmp/" + file + "-" + std::to_string(::getuid()) + ".lock";
    // O_CLOEXEC keeps started programs from inheriting the descriptor and, with it, the lock.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace kv
