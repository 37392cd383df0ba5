// Walking 8-bit texts character by character: a double-byte character's trail
// byte is never taken for a letter or a bracket of its own.
#include "common/text/ansi.h"
#include "common/text/ansi_chars.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using kv::LeadBytes;

TEST(LeadBytes, FoundFromTheCodeSetItself) {
    const LeadBytes& gbk = LeadBytes::of("GBK");
    for (unsigned byte = 0; byte <= 0xFF; ++byte)
        EXPECT_EQ(gbk.isLead(static_cast<unsigned char>(byte)), byte >= 0x81 && byte <= 0xFE)
            << std::hex << byte;
    const LeadBytes& sjis = LeadBytes::of("SHIFT_JIS");
    EXPECT_TRUE(sjis.isLead(0x81) && sjis.isLead(0x9F) && sjis.isLead(0xE0));
    EXPECT_FALSE(sjis.isLead(0xA1)); // half-width katakana stand alone
    // UTF-8's multi-byte characters hold no ASCII byte; single-byte sets have none.
    for (const char* codeSet : {"UTF-8", "ISO-8859-1", "CP1252", "no such code set"})
        EXPECT_FALSE(LeadBytes::of(codeSet).any()) << codeSet;
}

struct SameCase {
    const char* what;
    std::string a, b;
    bool same;
};

TEST(LeadBytes, CaseIsFoldedOnlyOnLettersOfTheirOwn) {
    const SameCase cases[] = {
        {"ASCII letters fold", "Site", "sITE", true},
        {"trail bytes 0x41 and 0x61 differ", "\x83\x41", "\x83\x61", false},
        {"trail byte in the middle", "x\x83\x41y", "X\x83\x61Y", false},
        {"letter after a double-byte character folds",
         "\x83\x41"
         "A",
         "\x83\x41"
         "a",
         true},
        {"letter before one folds", "A\x83\x41", "a\x83\x41", true},
        // 0xA1 is a lead byte too, yet here it is the trail of 0xB0: the "A"
        // after it stands alone. Only a walk from the start can tell.
        {"walk from the start",
         "\xB0\xA1"
         "A",
         "\xB0\xA1"
         "a",
         true},
        {"second character differs in its trail", "\xC1\xD4\x83\x41", "\xC1\xD4\x83\x61", false},
        {"lone lead byte at the end", "a\x83", "A\x83", true},
        {"different lengths", "ab", "abc", false},
        {"other bytes exactly", "\xC1\xD4", "\xC1\xD5", false},
    };
    const LeadBytes& gbk = LeadBytes::of("GBK");
    for (const auto& c : cases) {
        EXPECT_EQ(gbk.sameIgnoringCase(c.a, c.b), c.same) << c.what;
        EXPECT_EQ(gbk.sameIgnoringCase(c.b, c.a), c.same) << c.what << " (swapped)";
    }
    // Without lead bytes every ASCII byte is a letter of its own.
    EXPECT_TRUE(LeadBytes::of("UTF-8").sameIgnoringCase("\x83\x41", "\x83\x61"));
}

TEST(LeadBytes, FindSkipsTrailBytes) {
    const LeadBytes& gbk = LeadBytes::of("GBK");
    const std::string header = "[\x81\x5D]"; // 0x815D has "]" as its trail byte
    EXPECT_EQ(gbk.find(header, ']'), 3u);
    EXPECT_EQ(gbk.find("\xB0\xA1]", ']'), 2u);
    EXPECT_EQ(gbk.find("\x81\x5D", ']'), std::string::npos);
    EXPECT_EQ(gbk.find("a=b=c", '=', 2), 3u);
    EXPECT_EQ(LeadBytes::of("UTF-8").find(header, ']'), 2u);
    EXPECT_EQ(gbk.charLength("\x81", 0), 1u); // a lead byte at the end stands alone
}

// The ANSI code page follows the locale; under zh_CN.GBK the walk is GBK's.
TEST(LeadBytes, AnsiCodePageFollowsTheLocale) {
#ifdef _WIN32
    // setlocale does not change the system's code page, which is fixed when
    // the process starts; the test command runs this program under 936 and 65001.
    const bool gbk = GetACP() == 936;
    EXPECT_EQ(kv::ansiCodeSet(), gbk ? "GBK" : GetACP() == CP_UTF8 ? "UTF-8" : kv::ansiCodeSet());
    EXPECT_EQ(kv::ansiSameIgnoringCase("\x83\x41", "\x83\x61"), !gbk);
    EXPECT_TRUE(kv::ansiSameIgnoringCase("Ab\x83\x41", "aB\x83\x41"));
    EXPECT_EQ(kv::ansiLeadBytes().any(), gbk);
    return;
#endif
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "zh_CN.GBK"))
        GTEST_SKIP() << "locale zh_CN.GBK is not installed: add \"zh_CN.GBK GBK\" to "
                        "/etc/locale.gen and run locale-gen";
    const std::string codeSet = kv::ansiCodeSet();
    const bool trailKept = !kv::ansiSameIgnoringCase("\x83\x41", "\x83\x61");
    const bool lettersFolded = kv::ansiSameIgnoringCase("Ab\x83\x41", "aB\x83\x41");
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(codeSet, "GBK");
    EXPECT_TRUE(trailKept);
    EXPECT_TRUE(lettersFolded);
    EXPECT_TRUE(kv::ansiSameIgnoringCase("\x83\x41", "\x83\x61")); // back in the "C" locale
}

} // namespace
