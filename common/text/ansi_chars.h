#pragma once
#include <bitset>
#include <string>
#include <string_view>

namespace kv {

// The characters of an 8-bit code set as the system's double-byte routines
// walk them: a lead byte (GBK: 0x81-0xFE) takes the byte after it along,
// whatever that byte is. A trail byte may look like an ASCII letter or bracket
// (GBK trail bytes run 0x40-0xFE), so a search or a case-blind comparison that
// went byte by byte would find "]" or fold "a" inside a Chinese character.
// UTF-8 and single-byte code sets have no lead bytes here: their multi-byte
// characters never hold an ASCII byte.
class LeadBytes {
  public:
    // The code set's lead bytes: those that iconv finds incomplete on their
    // own (on Windows, the code page's lead-byte table). Worked out once per
    // code set; an unknown code set has none.
    static const LeadBytes& of(const std::string& codeSet);

    bool isLead(unsigned char byte) const { return lead_[byte]; }
    bool any() const { return lead_.any(); }

    // Bytes of the character that starts at `at` (1 or 2).
    std::size_t charLength(std::string_view text, std::size_t at) const;

    // Where `c` first stands as a character of its own, at or after `from`
    // (which must start a character); npos when nowhere.
    std::size_t find(std::string_view text, char c, std::size_t from = 0) const;

    // Equal texts, ASCII letters that are characters of their own compared
    // without regard to case; the bytes of double-byte characters exactly.
    bool sameIgnoringCase(std::string_view a, std::string_view b) const;

  private:
    // Asked of the system once per code set (one file per platform).
    static std::bitset<256> leadBytesOf(const std::string& codeSet);

    std::bitset<256> lead_;
};

// The lead bytes of the ANSI code page (ansiCodeSet()).
const LeadBytes& ansiLeadBytes();

// LeadBytes::sameIgnoringCase in the ANSI code page.
bool ansiSameIgnoringCase(std::string_view a, std::string_view b);

} // namespace kv
