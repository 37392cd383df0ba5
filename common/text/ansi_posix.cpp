/*
 * Converts between UTF-16, UTF-8 and the locale's code set through iconv, always passing through
 * UTF-16LE bytes. Converter owns one iconv descriptor and runs a whole input through a fixed
 * buffer. At each sequence iconv refuses, it lets a callback decide how much to skip and what to
 * emit. Wide-to-narrow conversions emit one "?" per refused unit or surrogate pair, and
 * narrow-to-wide conversions emit U+FFFD per refused byte. utf8ToAnsi first checks the whole UTF-8
 * input and gives nothing if any sequence is bad.
 */
#include "common/text/ansi.h"

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <stdexcept>
#include <strings.h>

namespace kv {

namespace {

class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {
        // An unknown code set throws here, so every conversion built on Converter can throw
        // std::runtime_error.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert from " + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all input; on an input sequence that cannot be converted, calls
    // onBad(remaining input), which returns how many bytes to skip and what to emit.
    template <typename OnBad> std::string run(std::string_view in, OnBad onBad) {
        std::string out;
        char buffer[4096];
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            const size_t rc = iconv(cd_, &src, &left, &dst, &room);
            // Whatever iconv wrote is kept before the error is examined. E2BIG only means the
            // buffer filled, so the loop goes round again with an empty buffer.
            out.append(buffer, dst - buffer);
            if (rc != static_cast<size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (incomplete sequence at the end).
            auto [skip, replacement] = onBad(std::string_view(src, left));
            // A skip of 0, or one past the end, drops the rest of the input after the replacement.
            // utf8ToAnsi uses this by returning 0 to stop at the first bad sequence.
            if (skip == 0 || skip > left)
                skip = left;
            src += skip;
            left -= skip;
            out += replacement;
        }
        char* dst = buffer;
        size_t room = sizeof buffer;
        // Flushes the descriptor's shift state back to the initial one and keeps any bytes that
        // produces.
        iconv(cd_, nullptr, nullptr, &dst, &room);
        out.append(buffer, dst - buffer);
        return out;
    }

private:
    iconv_t cd_;
};

bool isUtf8(const std::string& codeSet) {
    return strcasecmp(codeSet.c_str(), "UTF-8") == 0 || strcasecmp(codeSet.c_str(), "UTF8") == 0;
}

std::string_view asBytes(std::u16string_view wide) {
    return {reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t)};
}

std::u16string toWide(const std::string& bytes) {
    // Units are assembled little-endian, so bytes 0x41 0x00 give U+0041. An odd trailing byte is
    // dropped.
    std::u16string wide(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return wide;
}

// Bytes to skip for one UTF-16LE unit, or a surrogate pair.
std::size_t wideUnitLength(std::string_view rest) {
    if (rest.size() >= 4) {
        const unsigned high = static_cast<unsigned char>(rest[1]);
        const unsigned nextHigh = static_cast<unsigned char>(rest[3]);
        // Bytes 1 and 3 are the high bytes of two little-endian units. A high surrogate
        // (0xD8-0xDB) followed by a low one (0xDC-0xDF) is a single character and gets a single
        // replacement.
        if ((high & 0xFC) == 0xD8 && (nextHigh & 0xFC) == 0xDC)
            return 4;
    }
    return 2;
}

const std::string kReplacementLE("\xFD\xFF", 2); // U+FFFD

} // namespace

std::string ansiCodeSet() {
    const char* set = nl_langinfo(CODESET);
    std::string codeSet = set ? set : "";
    if (codeSet.empty() || codeSet == "ANSI_X3.4-1968" || codeSet == "646" ||
        strcasecmp(codeSet.c_str(), "US-ASCII") == 0 || strcasecmp(codeSet.c_str(), "ASCII") == 0)
        return "UTF-8";
    return codeSet;
}

std::string wideToCodeSet(std::u16string_view wide, const std::string& codeSet) {
    Converter conv(codeSet, "UTF-16LE");
    return conv.run(asBytes(wide), [](std::string_view rest) {
        return std::pair<std::size_t, std::string>(wideUnitLength(rest), "?");
    });
}

std::u16string codeSetToWide(std::string_view bytes, const std::string& codeSet) {
    Converter conv("UTF-16LE", codeSet);
    return toWide(conv.run(bytes, [](std::string_view) {
        return std::pair<std::size_t, std::string>(1, kReplacementLE);
    }));
}

std::string wideToAnsi(std::u16string_view wide) { return wideToCodeSet(wide, ansiCodeSet()); }

std::u16string ansiToWide(std::string_view ansi) { return codeSetToWide(ansi, ansiCodeSet()); }

std::optional<std::string> utf8ToAnsi(std::string_view utf8) {
    Converter conv("UTF-16LE", "UTF-8");
    bool wellFormed = true;
    const std::string wide = conv.run(utf8, [&](std::string_view) {
        wellFormed = false;
        return std::pair<std::size_t, std::string>(0, std::string());
    });
    if (!wellFormed)
        return std::nullopt;
    const std::string codeSet = ansiCodeSet();
    // In a UTF-8 locale the checked input is returned unchanged instead of being converted back.
    if (isUtf8(codeSet))
        return std::string(utf8);
    return wideToCodeSet(toWide(wide), codeSet);
}

std::string ansiToUtf8(std::string_view ansi) {
    const std::string codeSet = ansiCodeSet();
    const std::u16string wide = codeSetToWide(ansi, codeSet);
    Converter conv("UTF-8", "UTF-16LE");
    return conv.run(asBytes(wide), [](std::string_view rest) {
        return std::pair<std::size_t, std::string>(wideUnitLength(rest), "\xEF\xBF\xBD");
    });
}

} // namespace kv
