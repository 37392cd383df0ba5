#pragma once
#include <string>

namespace kv {

// The single-instance guard: an exclusive, non-blocking lock on a file named
// after the mutex name (blanks replaced by "_") in $XDG_RUNTIME_DIR, else in
// /tmp with the user's id in the name (one user's file never stops another).
// Held while the object lives; the system releases it when the process ends.
// On Windows it is the named mutex itself (CreateMutexA), and path() its name.
class InstanceLock {
public:
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another process holds the lock (the mutex "already existed").
    bool acquired() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1; // the lock file; on Windows 0 while the mutex is ours
#ifdef _WIN32
    void* mutex_ = nullptr;
#endif
};

} // namespace kv
