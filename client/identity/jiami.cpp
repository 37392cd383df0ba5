/*
 * Scrambles the token's text: jiami passes its Base64 form through jiamiMap, jiamiSwap,
 * jiamiRearrange and jiamiInsertDigest in turn. range and rangeFrom turn the format's 1-based
 * positions into slices, clamping bounds so short texts give shorter or empty pieces instead of
 * throwing. Only jiamiMap draws random digits.
 */
#include "client/identity/jiami.h"

#include "client/identity/base64.h"
#include "client/identity/random_source.h"
#include "common/text/md5_key.h"

namespace kv {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// 1-based, inclusive range: a start below 1 counts as 1, a range past the end
// is cut there, and an end before the start gives nothing.
std::string_view range(std::string_view s, long from, long to) {
    if (from < 1)
        from = 1;
    if (to > static_cast<long>(s.size()))
        to = static_cast<long>(s.size());
    if (to < from)
        return {};
    return s.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

std::string_view rangeFrom(std::string_view s, long from) { return range(s, from, static_cast<long>(s.size())); }

} // namespace

std::string jiamiMap(std::string_view base64) {
    std::string mapped;
    mapped.reserve(2 * base64.size());
    for (const char c : base64) {
        if (isDigit(c)) {
            mapped += static_cast<char>(c - 16);
        } else if (c >= '?' && c <= 'Z') {
            // "?" becomes "_" and capitals become small letters; each added digit can double the
            // length, as reserved.
            mapped += static_cast<char>(c + 32);
            mapped += randomDigit();
        } else if (c >= 'a' && c <= 'f') {
            mapped += static_cast<char>(c - 6);
        } else {
            mapped += c;
        }
    }
    return mapped;
}

std::string jiamiSwap(std::string_view m) {
    const std::size_t length = m.size();
    std::string swapped;
    swapped.reserve(length);
    std::size_t i = 0; // 0-based here: position i + 1 of the description
    while (i < length) {
        const char c = m[i];
        // The neighbour M[i+2] counts only while i + 2 < L - 1 (1-based).
        const bool hasNeighbour = i + 3 < length - 1;
        // With length 6 only i 0 and 1 qualify, so the checked digit is never among the last two
        // characters.
        if (!isDigit(c) && hasNeighbour && isDigit(m[i + 2])) {
            // For "ab3xyz", i 0 writes "ba3" and jumps to 3, past where any neighbour counts,
            // giving "ba3xyz".
            swapped += m[i + 1];
            swapped += c;
            swapped += m[i + 2];
            i += 3;
        } else {
            swapped += c;
            ++i;
        }
    }
    return swapped;
}

std::string jiamiRearrange(std::string_view s) {
    const long length = static_cast<long>(s.size());
    std::string a(range(s, 1, 5));
    // A copy of the character at position L-5, which also keeps its own place; empty when L is
    // below 6.
    a += range(s, length - 5, length - 5);
    const auto parity = [&](long pos, char even, char odd) {
        const auto code = static_cast<unsigned char>(range(s, pos, pos).empty() ? 0 : s[pos - 1]);
        return code % 2 == 0 ? even : odd;
    };
    // Pads leave only the rest from position 6; a text of five or fewer characters keeps them in
    // A[1..5].
    const bool twoPads = length >= 2 && s[length - 1] == '=' && s[length - 2] == '=';
    const bool onePad = !twoPads && length >= 1 && s[length - 1] == '=';
    if (twoPads) {
        a += range(s, 6, length - 2);
        a += parity(1, ':', ';');
        a += parity(2, '.', '/');
    } else if (onePad) {
        a += range(s, 6, length - 1);
        a += parity(2, '.', '/');
    } else {
        a += rangeFrom(s, 6);
    }
    return a;
}

std::string jiamiInsertDigest(std::string_view a) {
    // The MD5 text has 32 digits, so exactly four are inserted whatever A's length; a short A
    // leaves the later slices empty.
    const std::string digest = md5HexLower(a);
    std::string result;
    result.reserve(a.size() + 4);
    result += range(a, 1, 10);
    result += range(digest, 16, 17);
    result += range(a, 11, 20);
    result += range(digest, 6, 7);
    result += rangeFrom(a, 21);
    return result;
}

std::string jiami(std::string_view text) {
    return jiamiInsertDigest(jiamiRearrange(jiamiSwap(jiamiMap(base64Encode(text)))));
}

} // namespace kv
