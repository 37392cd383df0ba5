/*
 * Turns bytes into hexadecimal text, and computes a SHA-256 digest with nettle, returning it in
 * lower case.
 */
#include "common/text/hex_text.h"

#include <nettle/sha2.h>

namespace kv {

namespace {

std::string hexWith(std::string_view bytes, const char* digits) {
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const unsigned char b : bytes) {
        // The byte is read as unsigned, so the shift and mask always index 0-15; for example 0xA7
        // gives "a7" or "A7".
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

} // namespace

std::string lowerHex(std::string_view bytes) { return hexWith(bytes, "0123456789abcdef"); }
std::string upperHex(std::string_view bytes) { return hexWith(bytes, "0123456789ABCDEF"); }

std::string sha256Text(std::string_view bytes) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    return lowerHex({reinterpret_cast<const char*>(digest), sizeof digest});
}

} // namespace kv
