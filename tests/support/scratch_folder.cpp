/*
 * Implements the file helpers and the scratch-folder fixture on Windows. SetUp makes a folder
 * named from the temporary path, the prefix and the process id, and enters it after remembering
 * the previous folder; TearDown deletes the entries there, then returns and removes the folder.
 */
#include "tests/support/scratch_folder.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <windows.h>

namespace kv::test {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> folderEntries() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    // The pattern is relative, so this lists the current folder; a failed listing gives no names.
    HANDLE listing = FindFirstFileA("*", &found);
    if (listing == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(listing, &found));
    FindClose(listing);
    std::sort(names.begin(), names.end());
    return names;
}

void InScratchFolder::SetUp() {
    char base[MAX_PATH + 1];
    GetTempPathA(sizeof base, base);
    folder_ = std::string(base) + prefix_ + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
    char previous[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof previous, previous);
    previous_ = previous;
    ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));
}

void InScratchFolder::TearDown() {
    for (const std::string& name : folderEntries()) {
        // Clearing the attributes first lets DeleteFileA remove read-only files too.
        SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(name.c_str());
    }
    // The folder is left before it is removed, since the current folder cannot be removed.
    SetCurrentDirectoryA(previous_.c_str());
    RemoveDirectoryA(folder_.c_str());
}

} // namespace kv::test
