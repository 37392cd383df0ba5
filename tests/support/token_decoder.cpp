/*
 * Reverses the client token in test code, one checked stage at a time. desDecryptHex turns
 * upper-case hex into DES-ECB plaintext and strips the padding. unJiami runs the unscrambling
 * stages innermost-last: remove and verify the digest digits, undo the rearrangement, restore
 * swapped triples, reverse the character mapping, then Base64-decode. decodeClientToken chains
 * these: it decrypts the token, unscrambles it with two pads, splits off the ten letters, and
 * decrypts the 80 digits after the comma with the same key. Each stage calls fail, which throws
 * std::runtime_error, on text it could not have come from.
 */
#include "tests/support/token_decoder.h"

#include "client/identity/client_token.h"
#include "common/text/md5_key.h"

#include <algorithm>
#include <cstdint>
#include <nettle/base64.h>
#include <nettle/des.h>
#include <stdexcept>

namespace kv::test {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("token decoder: " + what); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Only upper-case digits are accepted, so lower-case hexadecimal throws.
int nibble(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    fail(std::string("not an upper-case hexadecimal digit: ") + c);
}

// The digest digits follow A[1..10] and A[11..20], or what there is of them.
std::string removeDigest(std::string_view j) {
    // Layout of j: up to 10 characters, 2 high digits, up to 10 more characters, 2 low digits,
    // then the rest. For a 30-character j, a is j[0..10) + j[12..22) + j[24..30), high is
    // j[10..12) and low is j[22..24). For a 7-character j, a is j[0..3), and high and low are the
    // last four characters.
    if (j.size() < 4)
        fail("scrambled text too short for the digest digits");
    const std::size_t length = j.size() - 4;
    const std::size_t first = std::min<std::size_t>(10, length);
    const std::size_t second = std::min<std::size_t>(10, length - first);
    std::string a(j.substr(0, first));
    const std::string high(j.substr(first, 2));
    a += j.substr(first + 2, second);
    const std::string low(j.substr(first + 2 + second, 2));
    a += j.substr(first + 4 + second);
    const std::string digest = md5HexLower(a);
    // Characters 15–16 of the lower-case MD5 hex of the reassembled text must equal high, and
    // characters 5–6 must equal low.
    if (digest.substr(15, 2) != high || digest.substr(5, 2) != low)
        fail("digest digits do not match");
    return a;
}

std::string undoRearrangement(const std::string& a, int pads) {
    const std::size_t length = a.size() - 1; // S is one shorter than A
    if (length < 6)
        fail("rearranged text too short");
    // s drops a[5] and the trailing pads marks, and puts back pads "=" signs. For example, a =
    // "ABCDECFGH" with 0 pads gives s = "ABCDEFGH", and a[5] = 'C' must equal s[2]. When pads
    // leave no room, the length check below fails.
    std::string s = a.substr(0, 5) + a.substr(6, a.size() - 6 - pads) + std::string(pads, '=');
    if (s.size() != length)
        fail("rearranged length");
    if (a[5] != s[length - 6])
        fail("the copied character S[L-5] does not match");
    // Picks even or odd by the character code of c. For example, 'A' (65, odd) selects the second
    // mark.
    const auto mark = [](char c, char even, char odd) { return static_cast<unsigned char>(c) % 2 ? odd : even; };
    if (pads == 2 && (a[a.size() - 2] != mark(s[0], ':', ';') || a.back() != mark(s[1], '.', '/')))
        fail("parity marks of \"==\"");
    if (pads == 1 && a.back() != mark(s[1], '.', '/'))
        fail("parity mark of \"=\"");
    return s;
}

// Digits of the mapped text are single random digits after a letter, so a
// digit two places on marks a swapped triple.
std::string undoSwap(const std::string& s) {
    const std::size_t length = s.size();
    std::string m;
    std::size_t i = 0;
    while (i < length) {
        // A non-digit with a digit two places on marks a triple whose first two characters were
        // swapped. For example, "Xa1YZ" becomes "aX1YZ". The bound keeps the last characters from
        // being read as a triple.
        if (!isDigit(s[i]) && i + 3 < length - 1 && isDigit(s[i + 2])) {
            m += s[i + 1];
            m += s[i];
            m += s[i + 2];
            i += 3;
        } else {
            m += s[i++];
        }
    }
    return m;
}

std::string undoMapping(const std::string& m) {
    std::string b;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const char c = m[i];
        // ' '..')' plus 16 gives '0'..'9'. A lower-case letter followed by a digit gives the
        // upper-case letter, and the digit is skipped. '['..'`' plus 6 gives 'a'..'f'. 'g'..'z',
        // '+', '/' and '=' pass through unchanged.
        if (c >= ' ' && c <= ')') {
            b += static_cast<char>(c + 16);
        } else if (c >= 'a' && c <= 'z' && i + 1 < m.size() && isDigit(m[i + 1])) {
            b += static_cast<char>(c - 32);
            ++i;
        } else if (c >= '[' && c <= '`') {
            b += static_cast<char>(c + 6);
        } else if ((c >= 'g' && c <= 'z') || c == '+' || c == '/' || c == '=') {
            b += c;
        } else {
            fail(std::string("character the mapping cannot produce: ") + c);
        }
    }
    return b;
}

std::string base64Decode(const std::string& b) {
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    // BASE64_DECODE_LENGTH is an upper bound, so the string is cut to the real decoded length
    // afterwards. Invalid characters or an unfinished final group make nettle report failure.
    std::string out(BASE64_DECODE_LENGTH(b.size()), '\0');
    size_t outLength = out.size();
    if (!base64_decode_update(&ctx, &outLength, reinterpret_cast<uint8_t*>(out.data()), b.size(), b.data()) ||
        !base64_decode_final(&ctx))
        fail("not Base64: " + b);
    out.resize(outLength);
    return out;
}

} // namespace

std::string desDecryptHex(std::string_view hex, std::string_view keyText) {
    // Requires whole 8-byte blocks, which means a non-zero multiple of 16 hex digits.
    if (hex.empty() || hex.size() % 16 != 0)
        fail("cipher text is not a whole number of blocks");
    std::string cipher;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        cipher += static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1]));
    uint8_t key[DES_KEY_SIZE] = {};
    // Uses the first DES_KEY_SIZE bytes of keyText. A shorter key is zero-filled and a longer one
    // is cut.
    for (std::size_t i = 0; i < keyText.size() && i < DES_KEY_SIZE; ++i)
        key[i] = static_cast<uint8_t>(keyText[i]);
    des_ctx ctx;
    des_set_key(&ctx, key);
    std::string plain(cipher.size(), '\0');
    // nettle's des_decrypt treats each 8-byte block on its own, which is ECB.
    des_decrypt(&ctx, cipher.size(), reinterpret_cast<uint8_t*>(plain.data()),
                reinterpret_cast<const uint8_t*>(cipher.data()));
    // PKCS #5: the last byte n must be 1..8, and the last n bytes must all equal n. A plaintext
    // ending in three 0x03 bytes loses those three.
    const auto pad = static_cast<unsigned char>(plain.back());
    if (pad < 1 || pad > 8)
        fail("bad padding");
    for (std::size_t i = plain.size() - pad; i < plain.size(); ++i)
        if (static_cast<unsigned char>(plain[i]) != pad)
            fail("bad padding");
    plain.resize(plain.size() - pad);
    return plain;
}

std::string unJiami(std::string_view scrambled, int padCount) {
    return base64Decode(undoMapping(undoSwap(undoRearrangement(removeDigest(scrambled), padCount))));
}

DecodedToken decodeClientToken(std::string_view token) {
    const std::string j = desDecryptHex(token, kClientTokenKey);
    const std::string p = unJiami(j, 2); // P has 91 characters: Base64 ends with "=="
    if (p.size() != 91 || p[10] != ',')
        fail("wrapped text is not ten letters, \",\" and 80 digits: " + p);
    // The 80 hex digits are 40 bytes, that is five DES blocks, deciphered with the same key.
    return {p.substr(0, 10), desDecryptHex(std::string_view(p).substr(11), kClientTokenKey)};
}

} // namespace kv::test
