#include "common/text/md5_key.h"

#include <nettle/md5.h>

namespace kv {

namespace {
std::string md5Hex(std::string_view bytes, const char* digits) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, sizeof digest, digest);
    std::string hex;
    hex.reserve(2 * MD5_DIGEST_SIZE);
    for (uint8_t b : digest) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}
} // namespace

std::string md5HexUpper(std::string_view bytes) { return md5Hex(bytes, "0123456789ABCDEF"); }
std::string md5HexLower(std::string_view bytes) { return md5Hex(bytes, "0123456789abcdef"); }

} // namespace kv
