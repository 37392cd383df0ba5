#pragma once
#include <string>
#include <string_view>

namespace kv {

// Base64 (RFC 4648): alphabet A-Z a-z 0-9 + /, "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);

} // namespace kv
