#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kv::history {

// A digest as 64 lower-case hex digits (the history shows and compares it so).
std::string hexFromDigest(std::string_view digest);

// The 32 bytes that 64 hex digits (either case) stand for; nothing for any
// other text.
std::optional<std::string> digestFromHex(std::string_view hex);

} // namespace kv::history
