/*
 * Maps a POSIX-style code set name, without regard to case, to a Windows code page number. A fixed
 * table of names is tried first, then "CP" followed by digits is read as the number itself.
 */
#include "common/text/code_page_win.h"

#include <cctype>
#include <cstdlib>
#include <windows.h>

namespace kv {

namespace {

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

unsigned codePageOf(const std::string& codeSet) {
    // The name is upper-cased once so the table and the "CP" prefix match in any case; for example
    // "gbk" finds 936.
    const std::string name = upper(codeSet);
    struct Known {
        const char* name;
        unsigned codePage;
    };
    static const Known known[] = {
        {"UTF-8", CP_UTF8},     {"UTF8", CP_UTF8},       {"GBK", 936},
        {"GB2312", 936},        {"BIG5", 950},           {"SHIFT_JIS", 932},
        {"SJIS", 932},          {"EUC-KR", 949},         {"ASCII", 20127},
        {"US-ASCII", 20127},    {"ISO-8859-1", 28591},   {"LATIN1", 28591},
        {"WINDOWS-1252", 1252},
    };
    for (const Known& k : known)
        if (name == k.name)
            return k.codePage;
    // "CP936", "CP1252": the number itself, when the system has that code page.
    if (name.size() > 2 && name.compare(0, 2, "CP") == 0 &&
        name.find_first_not_of("0123456789", 2) == std::string::npos && name.size() <= 7) {
        const unsigned codePage = static_cast<unsigned>(std::strtoul(name.c_str() + 2, nullptr, 10));
        if (IsValidCodePage(codePage))
            return codePage;
    }
    return 0;
}

} // namespace kv
