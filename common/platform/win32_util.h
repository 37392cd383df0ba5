#pragma once
// Windows only: what the Win32 halves of every area share. Paths given as
// 8-bit texts go to the wide calls, so that no conversion of the system's own
// narrow calls stands between a name and its file.
#include <string>
#include <windows.h>

namespace kv::win32 {

// Owns a handle and closes it when it goes; INVALID_HANDLE_VALUE (what a
// failed CreateFileW gives) and null hold nothing.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// A path in the ANSI code page (as the system's A functions take it), wide.
std::wstring widePath(const std::string& ansi);
// A UTF-8 path (as SQLite takes it on Windows too), wide.
std::wstring widePathFromUtf8(const std::string& utf8);

// The system's own sentence for an error, in the 8-bit code page, without its
// line end or final full stop, followed by the number: "Access is denied (5)".
std::string systemMessage(DWORD error);

} // namespace kv::win32
