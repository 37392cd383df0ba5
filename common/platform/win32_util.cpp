/*
 * Closes owned handles, and turns narrow paths and system error codes into wide paths and readable
 * messages.
 */
#include "common/platform/win32_util.h"

#include "common/text/ansi.h"

namespace kv::win32 {

Handle::~Handle() {
    if (valid())
        CloseHandle(handle_);
}

std::wstring widePath(const std::string& ansi) {
    const std::u16string text = kv::ansiToWide(ansi);
    return std::wstring(text.begin(), text.end());
}

std::wstring widePathFromUtf8(const std::string& utf8) {
    // The first call only counts the wide characters; an empty or failing conversion gives 0 and
    // an empty result.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string systemMessage(DWORD error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message(text ? text : "", text ? length : 0);
    LocalFree(text);
    // "Access is denied.\r\n" loses its line end and full stop before " (5)" is added.
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    // When no text was found, the result is "system error (N)".
    return (message.empty() ? "system error" : message) + " (" + std::to_string(error) + ")";
}

} // namespace kv::win32
