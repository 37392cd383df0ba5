/*
 * Converts between UTF-16, UTF-8 and Windows code pages through MultiByteToWideChar and
 * WideCharToMultiByte. Code set names become code page numbers through codePageOf, and a name it
 * does not know throws. Before narrowing, markUnconvertible replaces surrogates the target cannot
 * take with "?". Best fit is turned off, so other missing characters become "?" too. Bytes the
 * system refuses to read give an empty text.
 */
#include "common/text/ansi.h"

#include "common/text/code_page_win.h"

#include <stdexcept>
#include <windows.h>

namespace kv {

namespace {

unsigned requireCodePage(const std::string& codeSet) {
    const unsigned codePage = codePageOf(codeSet);
    if (codePage == 0)
        throw std::runtime_error("no code page for " + codeSet);
    return codePage;
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// What the code page cannot take becomes "?" before the system sees it: a lone
// surrogate always, a character beyond the BMP unless the target is UTF-8 (no
// ANSI code page holds one). One "?" per character, as on the POSIX side.
std::u16string markUnconvertible(std::u16string_view wide, bool utf8) {
    std::u16string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t c = wide[i];
        // A valid pair is one character. For UTF-8 both units pass through; for any other target a
        // single "?" replaces both, so U+D83D U+DE00 becomes one "?".
        if (isHigh(c) && i + 1 < wide.size() && isLow(wide[i + 1])) {
            if (utf8) {
                out += c;
                out += wide[i + 1];
            } else {
                out += u'?';
            }
            ++i;
        } else if (isHigh(c) || isLow(c)) {
            out += u'?';
        } else {
            out += c;
        }
    }
    return out;
}

std::string toCodePage(std::u16string_view wide, unsigned codePage) {
    // Empty input returns early because the size query answers 0 for it, which the check below
    // would take as failure.
    if (wide.empty())
        return {};
    const std::u16string clean = markUnconvertible(wide, codePage == CP_UTF8);
    const auto* src = reinterpret_cast<const wchar_t*>(clean.data());
    const int length = static_cast<int>(clean.size());
    // No best fit: a character the code page lacks is "?", never a look-alike.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    // For UTF-8 the default-character argument must be null because the system rejects it for that
    // code page. Marking has already removed what UTF-8 cannot hold.
    const char* fallback = codePage == CP_UTF8 ? nullptr : "?";
    // The first call only measures, and the second writes into a string of exactly that size.
    const int size = WideCharToMultiByte(codePage, flags, src, length, nullptr, 0, fallback, nullptr);
    if (size <= 0)
        throw std::runtime_error("cannot convert to code page " + std::to_string(codePage));
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, flags, src, length, out.data(), size, fallback, nullptr);
    return out;
}

std::u16string fromCodePage(std::string_view bytes, unsigned codePage, DWORD flags = 0) {
    if (bytes.empty())
        return {};
    const int length = static_cast<int>(bytes.size());
    const int size = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
    // Unlike the narrowing side, a refusal here gives an empty text instead of throwing.
    // utf8ToAnsi reads that empty result as ill-formed input.
    if (size <= 0)
        return {};
    std::u16string out(static_cast<std::size_t>(size), u'\0');
    MultiByteToWideChar(codePage, flags, bytes.data(), length, reinterpret_cast<wchar_t*>(out.data()),
                        size);
    return out;
}

} // namespace

std::string ansiCodeSet() {
    const unsigned codePage = GetACP();
    if (codePage == CP_UTF8)
        return "UTF-8";
    if (codePage == 936)
        return "GBK";
    return "CP" + std::to_string(codePage);
}

std::string wideToCodeSet(std::u16string_view wide, const std::string& codeSet) {
    return toCodePage(wide, requireCodePage(codeSet));
}

std::u16string codeSetToWide(std::string_view bytes, const std::string& codeSet) {
    return fromCodePage(bytes, requireCodePage(codeSet));
}

std::string wideToAnsi(std::u16string_view wide) { return toCodePage(wide, GetACP()); }

std::u16string ansiToWide(std::string_view ansi) { return fromCodePage(ansi, GetACP()); }

std::optional<std::string> utf8ToAnsi(std::string_view utf8) {
    // Empty input is answered first, since an empty result from fromCodePage below would otherwise
    // mean ill-formed UTF-8.
    if (utf8.empty())
        return std::string();
    const std::u16string wide = fromCodePage(utf8, CP_UTF8, MB_ERR_INVALID_CHARS);
    if (wide.empty())
        return std::nullopt; // the system refuses ill-formed UTF-8 as a whole
    // In a UTF-8 code page the checked input is returned unchanged.
    if (GetACP() == CP_UTF8)
        return std::string(utf8);
    return toCodePage(wide, GetACP());
}

std::string ansiToUtf8(std::string_view ansi) { return toCodePage(ansiToWide(ansi), CP_UTF8); }

} // namespace kv
