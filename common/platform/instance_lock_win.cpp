#include "common/platform/instance_lock.h"

#include <windows.h>

namespace kv {

// The named mutex of the program; ERROR_ALREADY_EXISTS says that another
// process (of any session's user in the same namespace) runs already.
InstanceLock::InstanceLock(const std::string& name) : path_(name) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (!mutex)
        return;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return;
    }
    mutex_ = mutex;
    fd_ = 0;
}

InstanceLock::~InstanceLock() {
    if (mutex_)
        CloseHandle(static_cast<HANDLE>(mutex_));
}

} // namespace kv
