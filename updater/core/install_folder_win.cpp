// Windows has no descriptor-relative file calls, so the folder's path is kept
// and each name joined to it. A link (reparse point) met on the way is never
// followed: names are examined and opened with FILE_FLAG_OPEN_REPARSE_POINT,
// new files are created with CREATE_NEW, and a child folder is opened only
// when it is a real folder.
#include "updater/core/install_folder.h"

#include <cerrno>
#include <utility>
#include <vector>
#include <windows.h>

#include "common/platform/win32_util.h"
#include "common/text/ansi.h"

namespace kv::updater {

namespace {

using win32::widePath;

// The errno value that says the same as the last Win32 error, so messages
// read alike on every system.
int errnoOfLastError() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

bool failed() {
    errno = errnoOfLastError();
    return false;
}

HANDLE handleOf(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool infoAt(const std::wstring& path, NodeInfo& info) {
    const HANDLE h =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failed();
    BY_HANDLE_FILE_INFORMATION data{};
    const bool ok = GetFileInformationByHandle(h, &data) != 0;
    if (!ok)
        errno = errnoOfLastError();
    CloseHandle(h);
    if (!ok)
        return false;
    const DWORD a = data.dwFileAttributes;
    info.kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? NodeKind::Link
                : (a & FILE_ATTRIBUTE_DIRECTORY)   ? NodeKind::Folder
                : (a & FILE_ATTRIBUTE_DEVICE)      ? NodeKind::Other
                                                   : NodeKind::File;
    info.mode = 0;
    info.volume = data.dwVolumeSerialNumber;
    return true;
}

} // namespace

OutputFile::~OutputFile() {
    if (handle_ != -1)
        CloseHandle(handleOf(handle_));
}

bool OutputFile::isOpen() const {
    return handle_ != -1;
}

bool OutputFile::write(const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handleOf(handle_), data, chunk, &written, nullptr))
            return failed();
        data += written;
        size -= written;
    }
    return true;
}

bool OutputFile::setModified(const timespec& time) {
    // FILETIME counts 100 ns steps from 1601.
    const ULONGLONG ticks =
        (ULONGLONG(time.tv_sec) + 11644473600ULL) * 10000000ULL + ULONGLONG(time.tv_nsec) / 100;
    FILETIME modified{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return SetFileTime(handleOf(handle_), nullptr, nullptr, &modified) != 0 || failed();
}

bool OutputFile::close() {
    return CloseHandle(handleOf(std::exchange(handle_, -1))) != 0 || failed();
}

InstallFolder::InstallFolder(InstallFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

InstallFolder& InstallFolder::operator=(InstallFolder&& other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(path_, other.path_);
    return *this;
}

InstallFolder::~InstallFolder() = default;

InstallFolder InstallFolder::open(const std::string& path) {
    InstallFolder folder;
    std::wstring at = widePath(path);
    while (at.size() > 3 && (at.back() == L'\\' || at.back() == L'/'))
        at.pop_back();
    const DWORD a = GetFileAttributesW(at.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        failed();
        return folder;
    }
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = ENOTDIR;
        return folder;
    }
    folder.path_ = std::move(at);
    folder.handle_ = 0;
    return folder;
}

InstallFolder InstallFolder::child(const std::string& name) const {
    InstallFolder folder;
    NodeInfo info;
    if (!look(name, info))
        return folder;
    if (info.kind != NodeKind::Folder) {
        errno = info.kind == NodeKind::Link ? ELOOP : ENOTDIR;
        return folder;
    }
    folder.path_ = path_ + L'\\' + widePath(name);
    folder.handle_ = 0;
    return folder;
}

bool InstallFolder::isOpen() const {
    return handle_ != -1;
}

namespace {

std::wstring joined(const std::wstring& folder, const std::string& name) {
    std::wstring path = folder + L'\\' + widePath(name);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

} // namespace

bool InstallFolder::look(const std::string& name, NodeInfo& info) const {
    return infoAt(joined(path_, name), info);
}

bool InstallFolder::lookSelf(NodeInfo& info) const {
    return infoAt(path_, info);
}

bool InstallFolder::makeFolder(const std::string& name, unsigned) const {
    return CreateDirectoryW(joined(path_, name).c_str(), nullptr) != 0 || failed();
}

bool InstallFolder::removeFile(const std::string& name) const {
    return DeleteFileW(joined(path_, name).c_str()) != 0 || failed();
}

bool InstallFolder::removeFolder(const std::string& name) const {
    return RemoveDirectoryW(joined(path_, name).c_str()) != 0 || failed();
}

bool InstallFolder::moveToFree(const InstallFolder& from, const std::string& fromName,
                               const InstallFolder& to, const std::string& toName) {
    // Without MOVEFILE_REPLACE_EXISTING, which a folder's move does not allow.
    return MoveFileExW(joined(from.path_, fromName).c_str(), joined(to.path_, toName).c_str(),
                       0) != 0 ||
           failed();
}

namespace {

// Deletes path and everything below it; see removeTree.
bool removeTreeAt(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND ||
               failed();
    // A read-only file or folder cannot be deleted as it is.
    if (a & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), a & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (!(a & FILE_ATTRIBUTE_DIRECTORY))
        return DeleteFileW(path.c_str()) != 0 || failed();
    // A link to a folder, a junction or a mounted volume: the reparse point
    // itself goes, what it leads to stays.
    if (a & FILE_ATTRIBUTE_REPARSE_POINT)
        return RemoveDirectoryW(path.c_str()) != 0 || failed();
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return failed();
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    const bool listed = GetLastError() == ERROR_NO_MORE_FILES;
    if (!listed)
        failed();
    int error = listed ? 0 : errno;
    FindClose(search);
    for (const std::wstring& name : names)
        if (!removeTreeAt(path + L'\\' + name) && error == 0)
            error = errno;
    if (error != 0) {
        errno = error;
        return false;
    }
    return RemoveDirectoryW(path.c_str()) != 0 || failed();
}

} // namespace

bool InstallFolder::removeTree(const std::string& name) const {
    return removeTreeAt(joined(path_, name));
}

bool InstallFolder::move(const InstallFolder& from, const std::string& fromName,
                         const InstallFolder& to, const std::string& toName) {
    // A running program's file can be renamed, so the old client moves aside
    // while it still runs; a copy would not be one step.
    return MoveFileExW(joined(from.path_, fromName).c_str(), joined(to.path_, toName).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0 ||
           failed();
}

OutputFile InstallFolder::create(const std::string& name, unsigned, bool) const {
    // Windows has no permission bits to give; the folder's rights apply.
    OutputFile file;
    const HANDLE h =
        CreateFileW(joined(path_, name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        failed();
    else
        file.handle_ = reinterpret_cast<std::intptr_t>(h);
    return file;
}

bool InstallFolder::readAll(const std::string& name, std::string& text) const {
    const HANDLE h = CreateFileW(joined(path_, name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failed();
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &read, nullptr)) {
            failed();
            const int error = errno;
            CloseHandle(h);
            errno = error;
            return false;
        }
        if (read == 0)
            break;
        text.append(buffer, read);
    }
    CloseHandle(h);
    return true;
}

bool InstallFolder::writable(const std::string&) const {
    // Rights come from access lists, which only an attempt tells reliably; a
    // refusal during the replacement is undone like any other failure.
    return true;
}

std::optional<FreeSpace> InstallFolder::freeSpace() const {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(path_.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    FreeSpace space;
    space.bytes = available.QuadPart;
    return space;
}

long InstallFolder::nameMax() const {
    return 255;
}

// The client opens its files through the ANSI calls, which stop at MAX_PATH.
long InstallFolder::pathMax() const {
    return MAX_PATH;
}

std::filesystem::path nativePath(const std::string& path) {
    return widePath(path);
}

std::string absoluteFolder(std::string folder) {
    const std::wstring given = widePath(folder);
    const DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return folder;
    std::wstring full(n, L'\0');
    const DWORD m = GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    if (m == 0 || m >= n)
        return folder;
    full.resize(m);
    // "C:\" keeps its separator; any other folder loses it.
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    return kv::wideToAnsi(std::u16string(full.begin(), full.end()));
}

std::string programPath(const std::string& folder, const std::string& name) {
    std::string path = folder + "\\" + name;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    // The loader appends ".dll" to a name without an extension; a trailing
    // dot says that there is none.
    const std::size_t last = path.rfind('\\');
    if (path.find('.', last) == std::string::npos)
        path += '.';
    return path;
}

} // namespace kv::updater
