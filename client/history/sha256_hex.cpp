/*
 * Turns 64 hex digits into the 32 raw bytes of a SHA-256 digest, refusing any other length or any
 * non-hex character.
 */
#include "client/history/sha256_hex.h"

namespace kv::history {

namespace {

constexpr std::size_t kDigestSize = 32;

int nibble(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::string> digestFromHex(std::string_view hex) {
    if (hex.size() != 2 * kDigestSize)
        return std::nullopt;
    std::string digest(kDigestSize, '\0');
    for (std::size_t i = 0; i < kDigestSize; ++i) {
        const int high = nibble(hex[2 * i]);
        const int low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Two digits make one byte, high digit first: "a7" gives 10 << 4 | 7 = 167.
        digest[i] = static_cast<char>(high << 4 | low);
    }
    return digest;
}

} // namespace kv::history
