#include "common/text/ansi_chars.h"

#include "common/text/ansi.h"

#include <cerrno>
#include <iconv.h>
#include <map>
#include <mutex>
#include <strings.h>

namespace kv {

namespace {

bool isUtf8(const std::string& codeSet) {
    return strcasecmp(codeSet.c_str(), "UTF-8") == 0 || strcasecmp(codeSet.c_str(), "UTF8") == 0;
}

// A byte that iconv cannot convert alone because it waits for more.
bool opensLongerCharacter(iconv_t cd, unsigned char byte) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    char out[16];
    char* src = &in;
    char* dst = out;
    size_t inLeft = 1, outLeft = sizeof out;
    return iconv(cd, &src, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1) && errno == EINVAL;
}

unsigned char foldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

} // namespace

const LeadBytes& LeadBytes::of(const std::string& codeSet) {
    static std::mutex guard;
    static std::map<std::string, LeadBytes> known;
    const std::lock_guard<std::mutex> lock(guard);
    const auto found = known.find(codeSet);
    if (found != known.end())
        return found->second;
    LeadBytes bytes;
    if (!isUtf8(codeSet)) {
        const iconv_t cd = iconv_open("UTF-16LE", codeSet.c_str());
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            for (unsigned byte = 0x80; byte <= 0xFF; ++byte)
                bytes.lead_[byte] = opensLongerCharacter(cd, static_cast<unsigned char>(byte));
            iconv_close(cd);
        }
    }
    return known.emplace(codeSet, bytes).first->second;
}

std::size_t LeadBytes::charLength(std::string_view text, std::size_t at) const {
    return isLead(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

std::size_t LeadBytes::find(std::string_view text, char c, std::size_t from) const {
    for (std::size_t at = from; at < text.size(); at += charLength(text, at))
        if (text[at] == c)
            return at;
    return std::string_view::npos;
}

bool LeadBytes::sameIgnoringCase(std::string_view a, std::string_view b) const {
    if (a.size() != b.size())
        return false;
    for (std::size_t at = 0; at < a.size();) {
        const std::size_t length = charLength(a, at);
        if (length == 1) {
            if (foldAscii(static_cast<unsigned char>(a[at])) !=
                foldAscii(static_cast<unsigned char>(b[at])))
                return false;
        } else if (a.compare(at, length, b, at, length) != 0) {
            return false;
        }
        at += length;
    }
    return true;
}

const LeadBytes& ansiLeadBytes() {
    return LeadBytes::of(ansiCodeSet());
}

bool ansiSameIgnoringCase(std::string_view a, std::string_view b) {
    return ansiLeadBytes().sameIgnoringCase(a, b);
}

} // namespace kv
