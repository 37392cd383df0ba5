#include "text_fixtures.h"

#include "common/text/ansi.h"

#include <clocale>

namespace kv::test {

GbkLocale::GbkLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, "zh_CN.GBK") != nullptr;
}

GbkLocale::~GbkLocale() {
    if (active_)
        std::setlocale(LC_ALL, previous_.c_str());
}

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
