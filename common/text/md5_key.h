#pragma once
#include <string>
#include <string_view>

namespace kv {

// MD5 (RFC 1321) of the bytes, as 32 hexadecimal digits, high nibble first.
std::string md5HexUpper(std::string_view bytes);
std::string md5HexLower(std::string_view bytes);

// The key text of upload records, site menu items and site tabs: the upper-case
// digest of the text's bytes in the ANSI code page.
inline std::string md5KeyText(std::string_view ansiText) { return md5HexUpper(ansiText); }

} // namespace kv
