#pragma once
#include <string>
#include <string_view>

// A test-only inverse of the identification token, so tests can check what a
// token carries. Every step verifies what it undoes and throws
// std::runtime_error on anything the forward steps cannot have produced.
namespace kv::test {

// DES-ECB decipherment of upper-case hexadecimal text, PKCS #5 padding removed.
std::string desDecryptHex(std::string_view hex, std::string_view keyText);

// The text that jiami scrambled; padCount is the number of "=" that its Base64
// form ended with (0, 1 or 2).
std::string unJiami(std::string_view scrambled, int padCount);

struct DecodedToken {
    std::string letters; // the ten random letters
    std::string inner;   // two letters, "zx,", address, ",", time text
};
DecodedToken decodeClientToken(std::string_view token);

} // namespace kv::test
