#include "client/app/hand_off.h"

#include <windows.h>

#include "common/text/ansi.h"

namespace kv::app {

bool isExistingFile(const std::string& path) {
    // The wide call: std::filesystem would read the 8-bit path as UTF-8.
    const std::u16string text = kv::ansiToWide(path);
    const DWORD attributes = GetFileAttributesW(std::wstring(text.begin(), text.end()).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace kv::app
