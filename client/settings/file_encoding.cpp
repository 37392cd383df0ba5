/*
 * Converts settings text between the way a file stores it (8-bit, or UTF-8 or UTF-16 behind a
 * byte-order mark) and the ANSI code page. It also splits the stored bytes into lines. detect
 * picks the kind from the first bytes, and the constructor decides once whether the stored bytes
 * already are ANSI text. toAnsi and fromAnsi then either pass the bytes through or go by way of
 * UTF-16 units. splitLines and findAscii read whole code units through unitAt, so line breaks and
 * "=" are found in UTF-16 text without converting it first.
 */
#include "client/settings/file_encoding.h"

#include "common/text/ansi.h"

#include <algorithm>
#include <strings.h>

namespace kv::settings {

namespace {

constexpr std::string_view kUtf8Mark("\xEF\xBB\xBF", 3);
constexpr std::string_view kUtf16LeMark("\xFF\xFE", 2);
constexpr std::string_view kUtf16BeMark("\xFE\xFF", 2);

// The code set name is matched without regard to case and with or without the hyphen; on a match,
// a UTF-8 file needs no conversion at all.
bool ansiIsUtf8() {
    const std::string codeSet = kv::ansiCodeSet();
    return strcasecmp(codeSet.c_str(), "UTF-8") == 0 || strcasecmp(codeSet.c_str(), "UTF8") == 0;
}

bool bigEndian(FileEncoding::Kind kind) {
    return kind == FileEncoding::Kind::Utf16Be;
}

// UTF-16 goes unit by unit, so that an unpaired surrogate stays one unit (it
// becomes "?" in the code page) and never shifts the units after it.
std::u16string unitsOf(std::string_view stored, bool big) {
    // The size is halved, rounding down, so an odd last byte is dropped: 5 bytes give 2 units.
    std::u16string units(stored.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const unsigned first = static_cast<unsigned char>(stored[2 * i]);
        const unsigned second = static_cast<unsigned char>(stored[2 * i + 1]);
        // Bytes 41 00 give unit 0x0041 ("A") when little-endian, and 0x4100 when big-endian.
        units[i] = static_cast<char16_t>(big ? first << 8 | second : second << 8 | first);
    }
    return units;
}

std::string bytesOf(std::u16string_view units, bool big) {
    std::string stored;
    stored.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        // Each unit splits into a high and a low byte; little-endian writes the low byte first, so
        // 0x0041 becomes 41 00, and big-endian makes it 00 41.
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        stored += big ? high : low;
        stored += big ? low : high;
    }
    return stored;
}

} // namespace

// A file without a mark counts as ANSI, even if its bytes are UTF-8 or UTF-16.
FileEncoding FileEncoding::detect(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Mark))
        return FileEncoding(Kind::Utf8);
    if (bytes.starts_with(kUtf16LeMark))
        return FileEncoding(Kind::Utf16Le);
    if (bytes.starts_with(kUtf16BeMark))
        return FileEncoding(Kind::Utf16Be);
    return FileEncoding(Kind::Ansi);
}

// storesAnsi_ is fixed here from the code page then in force; a later change of code page does not
// affect an encoding already made.
FileEncoding::FileEncoding(Kind kind)
    : kind_(kind), storesAnsi_(kind == Kind::Ansi || (kind == Kind::Utf8 && ansiIsUtf8())) {}

std::string_view FileEncoding::mark() const {
    switch (kind_) {
    case Kind::Utf8:
        return kUtf8Mark;
    case Kind::Utf16Le:
        return kUtf16LeMark;
    case Kind::Utf16Be:
        return kUtf16BeMark;
    default:
        // Ansi has no mark, so the empty view puts nothing before the text.
        return {};
    }
}

std::size_t FileEncoding::unitSize() const {
    return kind_ == Kind::Utf16Le || kind_ == Kind::Utf16Be ? 2 : 1;
}

std::string FileEncoding::toAnsi(std::string_view stored) const {
    if (storesAnsi())
        return std::string(stored);
    if (kind_ == Kind::Utf8)
        return kv::wideToAnsi(kv::codeSetToWide(stored, "UTF-8"));
    return kv::wideToAnsi(unitsOf(stored, bigEndian(kind_)));
}

std::string FileEncoding::fromAnsi(std::string_view ansi) const {
    if (storesAnsi())
        return std::string(ansi);
    if (kind_ == Kind::Utf8)
        return kv::wideToCodeSet(kv::ansiToWide(ansi), "UTF-8");
    // For UTF-16, the units from ansiToWide are written directly by bytesOf in the file's byte
    // order, with no code-set conversion.
    return bytesOf(kv::ansiToWide(ansi), bigEndian(kind_));
}

// `at` is a byte offset to the start of a unit; for UTF-16 the caller must make sure that at + 1
// is still inside `stored`.
unsigned FileEncoding::unitAt(std::string_view stored, std::size_t at) const {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(stored[i]); };
    switch (kind_) {
    case Kind::Utf16Le:
        return byte(at) | byte(at + 1) << 8;
    case Kind::Utf16Be:
        return byte(at) << 8 | byte(at + 1);
    default:
        return byte(at);
    }
}

std::vector<FileEncoding::StoredLine> FileEncoding::splitLines(std::string_view stored) const {
    const std::size_t unit = unitSize();
    // The next CR and LF, each looked up again only once passed, so that an
    // 8-bit file is searched with memchr rather than byte by byte.
    std::size_t nextCr = 0, nextLf = 0;
    const auto nextBreak = [&](std::size_t from) {
        // UTF-16 is scanned unit by unit because a byte search would misfire: the unit 0x0A41,
        // stored little-endian as 41 0A, holds a 0A byte that is no line feed.
        if (unit != 1) {
            while (from + unit <= stored.size() && unitAt(stored, from) != '\r' &&
                   unitAt(stored, from) != '\n')
                from += unit;
            return from + unit <= stored.size() ? from : std::string_view::npos;
        }
        // A cached position is searched again only once it lies behind `from`; npos stays npos,
        // since no later break of that kind exists. For "a\r\nb\nc": CR at 1 and LF at 2 give a
        // break at 1, and after the CRLF start is 3. The CR search then yields npos and the LF
        // search 4.
        if (nextCr != std::string_view::npos && nextCr < from)
            nextCr = stored.find('\r', from);
        if (nextLf != std::string_view::npos && nextLf < from)
            nextLf = stored.find('\n', from);
        return std::min(nextCr, nextLf);
    };
    // The cache needs these seeds: left at 0, neither position would be looked up (0 is not below
    // 0), and offset 0 would be taken for a break.
    nextCr = stored.find('\r');
    nextLf = stored.find('\n');
    std::vector<StoredLine> lines;
    std::size_t start = 0;
    for (std::size_t at = nextBreak(0); at != std::string_view::npos; at = nextBreak(start)) {
        std::size_t next = at + unit;
        std::string_view end = "\n";
        // A CR followed by an LF ends a single line; the size check keeps the look at the next
        // unit inside the text.
        if (unitAt(stored, at) == '\r') {
            end = "\r";
            if (next + unit <= stored.size() && unitAt(stored, next) == '\n') {
                next += unit;
                end = "\r\n";
            }
        }
        lines.push_back({stored.substr(start, at - start), end});
        start = next;
    }
    // Text after the last break becomes a line with no end; text ending in a break adds no empty
    // line, so "a\n" gives one line.
    if (start < stored.size())
        lines.push_back({stored.substr(start), {}});
    return lines;
}

// Whole units are compared, so in UTF-16 "=" matches only the unit 0x003D, never a 3D byte inside
// another character.
std::size_t FileEncoding::findAscii(std::string_view stored, char c) const {
    const std::size_t unit = unitSize();
    for (std::size_t at = 0; at + unit <= stored.size(); at += unit)
        if (unitAt(stored, at) == static_cast<unsigned char>(c))
            return at;
    return std::string_view::npos;
}

} // namespace kv::settings
