/*
 * Walks 8-bit text one character at a time, using a lead-byte table kept per code set and shared
 * behind a mutex. charLength decides whether a byte pairs with the byte after it. find and
 * sameIgnoringCase step by charLength, so a trail byte is never read as a character of its own.
 * ansiLeadBytes and ansiSameIgnoringCase apply the table of the current ANSI code set.
 */
#include "common/text/ansi_chars.h"

#include "common/text/ansi.h"

#include <map>
#include <mutex>

namespace kv {

namespace {

// Folds only 'A' to 'Z'. Bytes 0x80 and up come back unchanged.
unsigned char foldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

} // namespace

// The map owns each table, and the returned references stay valid because map nodes do not move
// when later code sets are added.
const LeadBytes& LeadBytes::of(const std::string& codeSet) {
    static std::mutex guard;
    static std::map<std::string, LeadBytes> known;
    const std::lock_guard<std::mutex> lock(guard);
    const auto found = known.find(codeSet);
    if (found != known.end())
        return found->second;
    LeadBytes bytes;
    bytes.lead_ = leadBytesOf(codeSet);
    return known.emplace(codeSet, bytes).first->second;
}

std::size_t LeadBytes::charLength(std::string_view text, std::size_t at) const {
    // A lead byte that is the last byte of the text counts as a one-byte character, so stepping
    // never runs past the end.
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
