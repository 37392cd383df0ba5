#pragma once
#include <string>
#include <string_view>

namespace kv {

// Drops leading and trailing blanks and control characters (bytes up to 0x20).
// Bytes of multi-byte characters (0x80 and up) are never touched.
std::string trimText(std::string_view text);

} // namespace kv
