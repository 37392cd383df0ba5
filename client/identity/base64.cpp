/*
 * Encodes bytes as Base64 with nettle's raw encoder, in one pass.
 */
#include "client/identity/base64.h"

#include <cstdint>
#include <nettle/base64.h>

namespace kv {

std::string base64Encode(std::string_view bytes) {
    // Four characters per started triple: 5 bytes give 8.
    std::string out(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(out.data(), bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    return out;
}

} // namespace kv
