/*
 * Finds a code set's lead bytes by asking iconv, one high byte at a time, which bytes it cannot
 * convert alone because it waits for another byte.
 */
#include "common/text/ansi_chars.h"

#include <cerrno>
#include <iconv.h>
#include <strings.h>

namespace kv {

namespace {

bool isUtf8(const std::string& codeSet) {
    return strcasecmp(codeSet.c_str(), "UTF-8") == 0 || strcasecmp(codeSet.c_str(), "UTF8") == 0;
}

// A byte that iconv cannot convert alone because it waits for more.
bool opensLongerCharacter(iconv_t cd, unsigned char byte) {
    // Resets the conversion state, so an incomplete byte left over from the previous test does not
    // carry into this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    char out[16];
    char* src = &in;
    char* dst = out;
    size_t inLeft = 1, outLeft = sizeof out;
    return iconv(cd, &src, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1) && errno == EINVAL;
}

} // namespace

std::bitset<256> LeadBytes::leadBytesOf(const std::string& codeSet) {
    std::bitset<256> lead;
    if (isUtf8(codeSet))
        return lead;
    const iconv_t cd = iconv_open("UTF-16LE", codeSet.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return lead;
    // Bytes below 0x80 are never tested, so ASCII never counts as a lead byte.
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte)
        lead[byte] = opensLongerCharacter(cd, static_cast<unsigned char>(byte));
    iconv_close(cd);
    return lead;
}

} // namespace kv
