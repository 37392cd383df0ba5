#include "text_fixtures.h"

#include "common/text/ansi.h"

#include <clocale>
#ifdef _WIN32
#include <windows.h>
#endif

namespace kv::test {

#ifdef _WIN32
// The system's code page is fixed when the process starts (Wine takes it from
// LANG); the test command runs the program under 936 and under 65001.
GbkLocale::GbkLocale() : active_(GetACP() == 936) {}

GbkLocale::~GbkLocale() {}
#else
GbkLocale::GbkLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, "zh_CN.GBK") != nullptr;
}

GbkLocale::~GbkLocale() {
    if (active_)
        std::setlocale(LC_ALL, previous_.c_str());
}
#endif

std::string utf16le(std::u16string_view text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::string utf16be(std::u16string_view text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}

std::string gbk(std::u16string_view text) {
    return kv::wideToCodeSet(text, "GBK");
}

std::string utf8(std::u16string_view text) {
    return kv::wideToCodeSet(text, "UTF-8");
}

} // namespace kv::test
