#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kv::history {

// The 32 bytes that 64 hex digits (either case) stand for; nothing for any
// other text.
std::optional<std::string> digestFromHex(std::string_view hex);

} // namespace kv::history
