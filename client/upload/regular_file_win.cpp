/*
 * On Windows, opens the path shared for reading, writing and deletion, rejects any handle that is
 * not a disk file or that is a directory, and then reads into out in chunks until ReadFile reports
 * zero bytes.
 */
#include "client/upload/regular_file.h"

#include "common/platform/win32_util.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <windows.h>

namespace kv {

namespace {

std::string utf8(std::u16string_view wide) {
    const std::u8string text = std::filesystem::path(wide).u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

void appendRegularFile(std::string& out, std::u16string_view path, std::size_t extra) {
    const std::string name = utf8(path);
    if (path.empty())
        throw std::runtime_error("cannot open an empty path");
    // Copies each UTF-16 unit into a wchar_t, which is 16 bits on Windows.
    const std::wstring wide(path.begin(), path.end());
    const win32::Handle file(CreateFileW(
        wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
        throw std::runtime_error("cannot open " + name);
    // The type is checked on the open handle: a pipe or device is no resume.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        throw std::runtime_error("not a regular file: " + name);
    const std::size_t start = out.size();
    std::size_t length = 0;
    // The size is a hint: the file may grow or shrink while it is read.
    std::size_t room = ((std::size_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow) + 1;
    out.reserve(start + room + extra);
    for (;;) {
        // ReadFile takes a DWORD count, so each call asks for at most 1 GiB.
        const DWORD ask = DWORD(std::min<std::size_t>(room, 1u << 30));
        out.resize(start + length + ask);
        DWORD got = 0;
        if (!ReadFile(file.get(), out.data() + start + length, ask, &got, nullptr)) {
            // out goes back to its size before the call: the caller's earlier bytes stay and the
            // partial read is dropped.
            out.resize(start);
            throw std::runtime_error("cannot read " + name);
        }
        if (got == 0)
            break;
        // For a 1000-byte file the first read asks for 1001 and gets 1000, and the next asks for
        // 65536, gets 0 and ends the loop.
        length += got;
        room = 1 << 16;
    }
    out.resize(start + length);
}

} // namespace kv
