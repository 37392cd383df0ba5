#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// The system's 8-bit code page: the locale's code set (GBK under zh_CN.GBK,
// UTF-8 usually). A plain "C" locale counts as UTF-8, as it does for Qt 6,
// so that Chinese texts survive a start without LANG. On Windows, the active
// code page ("GBK" for 936, "UTF-8" for 65001, else "CP<number>").
std::string ansiCodeSet();

// Wide (UTF-16) text to the 8-bit code page; a character the code page cannot
// hold becomes "?", as the system conversion does.
std::string wideToAnsi(std::u16string_view wide);
std::u16string ansiToWide(std::string_view ansi);

// UTF-8 to the 8-bit code page; nothing when the input is not well-formed UTF-8.
std::optional<std::string> utf8ToAnsi(std::string_view utf8);
std::string ansiToUtf8(std::string_view ansi);

// The same conversions for a code set named by the caller (tests, tools).
std::string wideToCodeSet(std::u16string_view wide, const std::string& codeSet);
std::u16string codeSetToWide(std::string_view bytes, const std::string& codeSet);

} // namespace kv
