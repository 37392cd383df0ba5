#include "client/app/hand_off.h"

#include <windows.h>

#include "common/platform/win32_util.h"

namespace kv::app {

bool isExistingFile(const std::string& path) {
    // The wide call: std::filesystem would read the 8-bit path as UTF-8.
    const DWORD attributes = GetFileAttributesW(kv::win32::widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace kv::app
