/*
 * The Windows version of the same moves and reads, working on wide paths converted from UTF-8.
 * moveDamagedAside reads the attributes and refuses directories, reparse points and devices. It
 * takes a free name from freeDamagedName, then moves the database and each existing companion with
 * MoveFileExW, throwing HistoryError with the system message on the first failure. readFileStart
 * opens the file for reading while sharing read, write and delete, and returns bytes only for a
 * disk file that is not a directory.
 */
#include "client/history/damaged_file.h"

#include "client/history/history_error.h"
#include "common/platform/win32_util.h"

#include <windows.h>

namespace kv::history {

namespace {

bool exists(const std::string& path) {
    // Any attributes at all count as taken, so a directory with that name also blocks it.
    return GetFileAttributesW(win32::widePathFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string freeName(const std::string& path, std::time_t now) {
    std::tm local{};
    localtime_s(&local, &now);
    return freeDamagedName(path, local, exists);
}

[[noreturn]] void cannotMove(const std::string& path, DWORD error) {
    throw HistoryError("上传记录 " + path + " 已损坏，且无法移开：" + win32::systemMessage(error));
}

bool move(const std::string& from, const std::string& to) {
    // No MOVEFILE_REPLACE_EXISTING: the new name is free, and must stay so.
    return MoveFileExW(win32::widePathFromUtf8(from).c_str(), win32::widePathFromUtf8(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

} // namespace

std::string moveDamagedAside(const std::string& path, std::time_t now) {
    const DWORD attributes = GetFileAttributesW(win32::widePathFromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        cannotMove(path, GetLastError());
    if (attributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        cannotMove(path, ERROR_INVALID_PARAMETER);
    const std::string target = freeName(path, now);
    if (!move(path, target))
        cannotMove(path, GetLastError());
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = path + suffix;
        if (exists(companion) && !move(companion, target + suffix))
            cannotMove(companion, GetLastError());
    }
    return target;
}

FileStart readFileStart(const std::string& path, std::size_t count) {
    HANDLE file =
        CreateFileW(win32::widePathFromUtf8(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    FileStart start;
    BY_HANDLE_FILE_INFORMATION info{};
    // GetFileType rules out pipes and character devices before the directory attribute is checked.
    const bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                         GetFileInformationByHandle(file, &info) &&
                         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    start.kind = regular ? FileStart::Kind::Regular : FileStart::Kind::NotRegular;
    if (regular) {
        start.bytes.resize(count);
        DWORD got = 0;
        // A failed read is treated like an empty file: zero bytes are kept.
        if (!ReadFile(file, start.bytes.data(), static_cast<DWORD>(count), &got, nullptr))
            got = 0;
        start.bytes.resize(got);
    }
    CloseHandle(file);
    return start;
}

} // namespace kv::history
