#include "common/text/ansi_chars.h"

#include "common/text/code_page_win.h"

#include <windows.h>

namespace kv {

// The system's own table of the code page's lead-byte ranges; UTF-8 and the
// single-byte code pages have none.
std::bitset<256> LeadBytes::leadBytesOf(const std::string& codeSet) {
    std::bitset<256> lead;
    const unsigned codePage = codePageOf(codeSet);
    CPINFO info{};
    if (codePage == 0 || codePage == CP_UTF8 || !GetCPInfo(codePage, &info) || info.MaxCharSize != 2)
        return lead;
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2)
        for (unsigned byte = info.LeadByte[i]; byte <= info.LeadByte[i + 1]; ++byte)
            lead[byte] = true;
    return lead;
}

} // namespace kv
