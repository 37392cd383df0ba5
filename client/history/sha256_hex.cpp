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

std::string hexFromDigest(std::string_view digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (unsigned char b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

std::optional<std::string> digestFromHex(std::string_view hex) {
    if (hex.size() != 2 * kDigestSize)
        return std::nullopt;
    std::string digest(kDigestSize, '\0');
    for (std::size_t i = 0; i < kDigestSize; ++i) {
        const int high = nibble(hex[2 * i]);
        const int low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        digest[i] = static_cast<char>(high << 4 | low);
    }
    return digest;
}

} // namespace kv::history
