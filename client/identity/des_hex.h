#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace kv {

// Raised by desEncryptHex for a text whose last byte is zero.
class DesNullCharError : public std::runtime_error {
public:
    DesNullCharError() : std::runtime_error("Error: the last char is NULL char.") {}
};

// DES (FIPS 46-3) in ECB mode over the text padded with PKCS #5, as upper-case
// hexadecimal digits. The key is the key text's first 8 bytes, zero-extended
// when shorter. Parity bits of the key are ignored and weak keys are accepted,
// as in standard DES. Throws DesNullCharError when the text ends with a zero byte.
std::string desEncryptHex(std::string_view text, std::string_view keyText);

// Upper-case hexadecimal digits of the bytes, high nibble first.
std::string hexUpper(std::string_view bytes);

} // namespace kv
