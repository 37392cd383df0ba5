#pragma once
#include <string>
#include <string_view>

namespace kv {

// Bytes as hexadecimal digits, two a byte, high nibble first.
std::string lowerHex(std::string_view bytes);
std::string upperHex(std::string_view bytes);

// SHA-256 (FIPS 180-4) of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Text(std::string_view bytes);

} // namespace kv
