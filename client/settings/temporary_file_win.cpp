#include "client/settings/temporary_file.h"
#include "client/settings/temporary_name.h"

#include "common/platform/win32_util.h"
#include "common/text/ansi.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace kv::settings {

namespace {

// Paths are 8-bit texts in the ANSI code page, as the system's A functions take them.
using win32::widePath;

std::wstring fullPath(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return path;
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(written);
    return written == 0 || written >= n ? path : full;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True only when the system says that no running process has the id.
bool processEnded(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}

} // namespace

// Windows has no unnamed files: the temporary is named from the start, and a
// killed writer's leftover is removed by the next write.
TemporaryFile::TemporaryFile(const std::string& target, TemporaryName) : target_(target) {
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
        name_ = temporaryName(target, GetCurrentProcessId(), attempt);
        // CREATE_NEW never opens what is already there, a link included.
        HANDLE file = CreateFileW(widePath(name_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
                break;
            continue;
        }
        // A C descriptor over the handle, in binary mode: the class hands out descriptors.
        fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
        if (fd_ < 0) {
            CloseHandle(file);
            DeleteFileW(widePath(name_).c_str());
            break;
        }
    }
    if (fd_ < 0)
        name_.clear();
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0)
        _close(fd_);
    if (!name_.empty())
        DeleteFileW(widePath(name_).c_str());
}

bool TemporaryFile::giveName() { return !name_.empty(); }

bool TemporaryFile::replaceTarget() {
    if (fd_ < 0 || !giveName())
        return false;
    // The file must be closed before the system can put it in the target's place.
    _close(fd_);
    fd_ = -1;
    // Full paths: a bare or "./" name leaves ReplaceFileW without a folder
    // under Wine (ERROR_DIRECTORY).
    const std::wstring from = fullPath(widePath(name_)), to = fullPath(widePath(target_));
    const DWORD attributes = GetFileAttributesW(to.c_str());
    bool replaced;
    if (attributes != INVALID_FILE_ATTRIBUTES)
        // Keeps the old file's attributes and security; one step on the volume.
        replaced = ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                nullptr, nullptr) != 0;
    else
        replaced = MoveFileExW(from.c_str(), to.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!replaced)
        return false; // the destructor removes the temporary
    name_.clear();
    return true;
}

void removeDeadWritersTemporaries(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = baseName(temporaryPrefix(target));
    WIN32_FIND_DATAW found{};
    HANDLE listing = FindFirstFileW(widePath(folder + "\\" + prefix + "*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE)
        return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::u16string wideName(reinterpret_cast<const char16_t*>(found.cFileName));
        const std::string name = kv::wideToAnsi(wideName);
        // The pattern also matches short (8.3) names; check the long one.
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const DWORD writer = writerOf(std::string_view(name).substr(prefix.size()));
        if (writer > 0 && processEnded(writer))
            DeleteFileW(widePath(folder + "\\" + name).c_str());
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
}

} // namespace kv::settings
