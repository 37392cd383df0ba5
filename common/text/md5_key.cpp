/*
 * Computes an MD5 digest with nettle and formats its raw bytes as upper- or lower-case
 * hexadecimal.
 */
#include "common/text/md5_key.h"

#include <nettle/md5.h>

#include "common/text/hex_text.h"

namespace kv {

namespace {
std::string md5Digest(std::string_view bytes) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, sizeof digest, digest);
    // The raw digest may hold zero bytes, so the string is built with an explicit length.
    return {reinterpret_cast<const char*>(digest), sizeof digest};
}
} // namespace

std::string md5HexUpper(std::string_view bytes) { return upperHex(md5Digest(bytes)); }
std::string md5HexLower(std::string_view bytes) { return lowerHex(md5Digest(bytes)); }

} // namespace kv
