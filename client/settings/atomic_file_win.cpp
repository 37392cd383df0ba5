/*
 * Windows side of the whole-file read and the atomic replace. readWholeFile checks the attributes
 * first, so that a folder reads as NotAFile, then opens the file and rejects anything GetFileType
 * does not call a disk file before reading it in 64 KiB blocks. replaceFileAtomically resolves a
 * link to its final target and refuses an existing folder, read-only file or device. It then
 * clears temporaries that dead writers left behind, fills and flushes a TemporaryFile, and lets
 * that file take the target's place. Every failure in the replace path throws SettingsWriteError
 * naming the caller's path, not the resolved target.
 */
#include "client/settings/atomic_file.h"

#include "client/settings/settings_error.h"
#include "common/platform/win32_util.h"
#include "common/text/ansi.h"

#include <io.h>
#include <vector>
#include <windows.h>

namespace kv::settings {

namespace {

using win32::Handle;
using win32::widePath;

// These errors mean the name leads nowhere, so the file counts as Missing rather than Unreadable;
// an invalid name or an unreachable network path is treated as absent too.
bool missingError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

// The file that a write really replaces: the target of a link, else the path.
std::string replacedPath(const std::string& path) {
    const std::wstring name = widePath(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    // A plain file, or a name whose attributes cannot be read, is taken as it stands; only a
    // reparse point is resolved.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    // Access 0 opens the handle for queries only; without FILE_FLAG_OPEN_REPARSE_POINT the open
    // follows the link, so the handle refers to the final target.
    Handle file(CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return path;
    // A result of n at or above the buffer size means the buffer was too small, and the path is
    // then used unresolved.
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetFinalPathNameByHandleW(file.get(), buffer.data(),
                                              static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (n == 0 || n >= buffer.size())
        return path;
    // wchar_t is 16 bits on Windows, so the buffer holds UTF-16 units that can be viewed as
    // char16_t and handed to wideToAnsi.
    return kv::wideToAnsi(std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n));
}

bool fill(const TemporaryFile& file, std::string_view bytes) {
    // The temporary exposes a C runtime descriptor; _get_osfhandle gives the Win32 handle that
    // WriteFile and FlushFileBuffers need.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor()));
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    while (!bytes.empty()) {
        // WriteFile takes a DWORD count, so the bytes go in chunks of at most 2^30 bytes: 3 GiB
        // takes three calls. A write of zero bytes counts as a failure, so the loop cannot spin
        // forever.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    // The data reaches the disk before replaceTarget runs, so the name is never given to a file
    // whose bytes are still only cached.
    return FlushFileBuffers(handle) != 0;
}

} // namespace

FileContent readWholeFile(const std::string& path) {
    const std::wstring name = widePath(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {missingError(GetLastError()) ? FileContent::Status::Missing
                                             : FileContent::Status::Unreadable,
                {}};
    // Attributes catch only folders here; a device or pipe is caught after opening, by
    // GetFileType.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return {FileContent::Status::NotAFile, {}};
    // With read, write and delete sharing, this reader does not block another process from writing
    // or replacing the file meanwhile.
    Handle file(CreateFileW(name.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return {missingError(GetLastError()) ? FileContent::Status::Missing
                                             : FileContent::Status::Unreadable,
                {}};
    // A device or a pipe under the name is no settings file.
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        return {FileContent::Status::NotAFile, {}};
    std::string bytes;
    char buffer[65536];
    // ReadFile succeeding with zero bytes marks the end of the file; a failure at any point
    // discards everything read so far.
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
            return {FileContent::Status::Unreadable, {}};
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return {FileContent::Status::Read, std::move(bytes)};
}

void replaceFileAtomically(const std::string& path, std::string_view bytes, TemporaryName naming) {
    const std::string target = replacedPath(path);
    const auto fail = [&path]() { throw SettingsWriteError(path); };

    const DWORD attributes = GetFileAttributesW(widePath(target).c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // GetLastError is read straight after GetFileAttributesW fails; only a missing name lets the
    // write go on and create the file.
    if (!exists && !missingError(GetLastError()))
        fail();
    // A read-only file is refused as a plain rewrite would refuse it, though
    // the folder would allow a replacement.
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                                 FILE_ATTRIBUTE_DEVICE)))
        fail();

    removeDeadWritersTemporaries(target);
    TemporaryFile file(target, naming);
    // Replacement is attempted only after every byte is written and flushed; a bad descriptor, a
    // failed write or a refused replace throws.
    if (file.descriptor() < 0 || !fill(file, bytes) || !file.replaceTarget())
        fail();
}

} // namespace kv::settings
