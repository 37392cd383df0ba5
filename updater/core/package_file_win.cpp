#include "updater/core/package_file.h"

#include "common/platform/win32_util.h"

#include <algorithm>
#include <windows.h>

namespace kv::updater {

namespace {

using win32::systemMessage;
using win32::widePath;

HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

} // namespace

PackageFile::PackageFile(const std::string& path) {
    const std::wstring name = widePath(path);
    // Delete and create new, so a leftover package (or a link in its place) is
    // replaced, never extended or followed: DeleteFileW removes a link itself,
    // and CREATE_NEW refuses whatever appears at the name in between rather
    // than open it through a reparse point.
    DeleteFileW(name.c_str());
    const HANDLE file =
        CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        error_ = systemMessage(GetLastError());
    else
        handle_ = reinterpret_cast<std::intptr_t>(file);
}

PackageFile::~PackageFile() {
    close();
}

bool PackageFile::write(const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handleOf(handle_), data, chunk, &written, nullptr) || written == 0) {
            noteFailure(static_cast<int>(GetLastError()));
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool PackageFile::close() {
    if (!isOpen())
        return false;
    const HANDLE file = handleOf(handle_);
    handle_ = kNone;
    if (CloseHandle(file))
        return true;
    noteFailure(static_cast<int>(GetLastError()));
    return false;
}

void PackageFile::noteFailure(int error) {
    const DWORD code = static_cast<DWORD>(error);
    error_ = systemMessage(code);
    spaceRanOut_ = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

bool PackageFile::remove(const std::string& path) {
    return DeleteFileW(widePath(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

} // namespace kv::updater
