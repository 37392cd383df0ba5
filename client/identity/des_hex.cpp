#include "client/identity/des_hex.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nettle/des.h>

namespace kv {

std::string hexUpper(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

std::string desEncryptHex(std::string_view text, std::string_view keyText) {
    if (!text.empty() && text.back() == '\0')
        throw DesNullCharError();

    std::array<uint8_t, DES_KEY_SIZE> key{};
    std::copy_n(keyText.begin(), std::min(keyText.size(), key.size()), key.begin());
    // Standard DES ignores the parity bits; fixing them keeps nettle from refusing
    // a key for bad parity. Its weak-key verdict (return 0) still comes with a
    // complete key schedule, so it is not an error here: a zero-extended short
    // key text is weak and must still encipher.
    des_fix_parity(key.size(), key.data(), key.data());
    des_ctx ctx;
    (void)des_set_key(&ctx, key.data());

    const std::size_t pad = DES_BLOCK_SIZE - text.size() % DES_BLOCK_SIZE;
    std::string padded(text);
    padded.append(pad, static_cast<char>(pad));
    std::string cipher(padded.size(), '\0');
    // ECB: every block on its own.
    des_encrypt(&ctx, padded.size(), reinterpret_cast<uint8_t*>(cipher.data()),
                reinterpret_cast<const uint8_t*>(padded.data()));
    return hexUpper(cipher);
}

} // namespace kv
