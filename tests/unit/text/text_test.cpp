/*
 * Checks the shared text helpers: splitting on a separator, trimming, MD5 keys against published
 * vectors, and conversion between UTF-16, UTF-8, GBK and the ANSI code page. The ANSI cases depend
 * on the locale or, on Windows, on the active code page fixed at process start, so some run only
 * under 936 or 65001.
 */
#include "common/text/ansi.h"
#include "common/text/md5_key.h"
#include "common/text/split_text.h"
#include "common/text/trim.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using Pieces = std::vector<std::string>;

// One split input, its separator and the exact pieces expected, empty ones included.
struct SplitCase {
    std::string text, separator;
    Pieces pieces;
};

TEST(SplitText, FollowsTheSharedRules) {
    const SplitCase cases[] = {
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {"a.dll,b.dll", ",", {"a.dll", "b.dll"}},
        {"a.dll,b.dll,", ",", {"a.dll", "b.dll", ""}},
        {",a,,b", ",", {"", "a", "", "b"}},
        {"a, b", ",", {"a", " b"}},         // pieces are not trimmed
        {"x<>y<>z", "<>", {"x", "y", "z"}}, // multi-character separator
        {"aXbxc", "x", {"aXb", "c"}},       // case-sensitive
        {"aaa", "aa", {"", "a"}},           // left to right, no overlap
        {"2.1.0.7", ".", {"2", "1", "0", "7"}},
        {"\"1|ok|zxiframeAB\"", "|", {"\"1", "ok", "zxiframeAB\""}},
    };
    // The text and separator are printed with a failure to name the case.
    for (const auto& c : cases)
        EXPECT_EQ(kv::splitText(c.text, c.separator), c.pieces) << c.text << " at " << c.separator;
}

TEST(TrimText, DropsBlanksAndControlCharactersOnly) {
    EXPECT_EQ(kv::trimText("  \t site \r\n"), "site");
    // Bytes 0x01 and 0x1F are stripped but 0x7F is kept: only blanks and controls below the space
    // go.
    EXPECT_EQ(kv::trimText("\x01\x1F"
                           "a b"
                           "\x7F"),
              "a b\x7F");
    // Bytes of 0x80 and above are never taken for blanks, so a UTF-8 character stays whole.
    EXPECT_EQ(kv::trimText(" \xE6\xBE\x9C "), "\xE6\xBE\x9C"); // multi-byte kept whole
    EXPECT_EQ(kv::trimText(" \t "), "");
}

TEST(Md5, Rfc1321Vectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [in, hex] : vectors) {
        EXPECT_EQ(kv::md5HexLower(in), hex);
        std::string upper = hex;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // md5KeyText is the same digest in upper-case hex.
        EXPECT_EQ(kv::md5KeyText(in), upper);
    }
}

TEST(AnsiConversion, GbkRoundTripAndReplacement) {
    const std::u16string wide = u"猎头a";
    const std::string gbk = kv::wideToCodeSet(wide, "GBK");
    // Each of the two characters takes two bytes in GBK (C1 D4 and CD B7), and the ASCII "a" stays
    // one byte.
    EXPECT_EQ(gbk, "\xC1\xD4\xCD\xB7"
                   "a");
    EXPECT_EQ(kv::codeSetToWide(gbk, "GBK"), wide);
    // A character outside the code page becomes "?", a lone surrogate too.
    EXPECT_EQ(kv::wideToCodeSet(u"x\u00E9\U0001F600y", "ASCII"), "x??y");
    EXPECT_EQ(kv::wideToCodeSet(std::u16string(u"a") + char16_t(0xD800) + u"b", "UTF-8"), "a?b");
}

TEST(AnsiConversion, Utf8WellFormedness) {
    EXPECT_EQ(kv::utf8ToAnsi("\xE4\xBC\x81\xE4\xB8\x9A\xE7\x89\x88"), kv::wideToAnsi(u"企业版"));
    // 0xC1 cannot start a UTF-8 sequence, so the GBK bytes make the whole conversion fail instead
    // of being replaced.
    EXPECT_FALSE(kv::utf8ToAnsi("ok \xC1\xD4 gbk bytes").has_value());
    // A sequence cut off at the end fails the same way.
    EXPECT_FALSE(kv::utf8ToAnsi("cut \xE4\xBC").has_value());
    // Empty input is valid UTF-8 and gives an empty string, not an empty optional.
    EXPECT_EQ(kv::utf8ToAnsi(""), std::optional<std::string>(""));
}

TEST(AnsiConversion, CLocaleCountsAsUtf8) {
#ifdef _WIN32
    // The active code page is the system's, fixed when the process starts;
    // ActiveCodePageIsTheAnsiCodePage covers the others.
    if (GetACP() != CP_UTF8)
        GTEST_SKIP() << "the active code page is " << GetACP() << ", not UTF-8";
#endif
    // Tests run with the "C" locale unless the program called setlocale.
    EXPECT_EQ(kv::ansiCodeSet(), "UTF-8");
    EXPECT_EQ(kv::wideToAnsi(u"企业版"), "\xE4\xBC\x81\xE4\xB8\x9A\xE7\x89\x88");
    // Round trip through the ANSI form keeps the text unchanged when the ANSI code set is UTF-8.
    EXPECT_EQ(kv::ansiToWide(kv::wideToAnsi(u"简历.docx")), u"简历.docx");
}

#ifdef _WIN32
TEST(AnsiConversion, ActiveCodePageIsTheAnsiCodePage) {
    const unsigned codePage = GetACP();
    if (codePage != 936 && codePage != CP_UTF8)
        GTEST_SKIP() << "the active code page is " << codePage << ": neither 936 nor 65001";
    // The same two characters in the active code page: GBK bytes under 936, UTF-8 bytes under
    // 65001.
    const std::string leader = codePage == 936 ? "\xC1\xD4\xCD\xB7" : "\xE7\x8C\x8E\xE5\xA4\xB4";
    EXPECT_EQ(kv::ansiCodeSet(), codePage == 936 ? "GBK" : "UTF-8");
    EXPECT_EQ(kv::wideToAnsi(u"猎头"), leader);
    EXPECT_EQ(kv::ansiToWide(leader), u"猎头");
    EXPECT_EQ(kv::ansiToUtf8(leader), "\xE7\x8C\x8E\xE5\xA4\xB4");
    EXPECT_EQ(kv::utf8ToAnsi("\xE7\x8C\x8E\xE5\xA4\xB4"), leader);
    // A character the code page lacks is "?", never a look-alike.
    if (codePage == 936) {
        // é exists in GBK as A8 A6 while the won sign does not and becomes "?".
        EXPECT_EQ(kv::wideToAnsi(u"caf\u00E9\u20A9"), "caf\xA8\xA6?");
    }
}
#endif

} // namespace
