// Files saved by editors with a byte-order mark: UTF-8 (as Notepad saves it)
// and UTF-16. They read as Windows reads them and are written back in their
// own encoding, behind their mark. The tests run in the "C" locale, where the
// ANSI code page counts as UTF-8.
#include "client/settings/settings_file.h"
#include "temp_folder.h"
#include "text_fixtures.h"

#include <filesystem>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
// These cases spell the client's texts in UTF-8, the code page of the POSIX
// run; on Windows they belong to the run under 65001 (the 936 run has
// SettingsUnderGbk).
#define KV_NEEDS_UTF8_CODE_PAGE()                                                                 \
    if (GetACP() != CP_UTF8)                                                                      \
    GTEST_SKIP() << "the ANSI code page is not UTF-8"
#else
#define KV_NEEDS_UTF8_CODE_PAGE()
#endif

namespace {

using kv::settings::kSettingsPath;
using kv::test::readFile;
using kv::test::utf16be;
using kv::test::utf16le;
using kv::test::utf8;
using kv::test::writeFile;

// Byte-order marks as raw bytes; the cases below show that only a whole mark at the very start of
// the file counts.
const std::string kUtf8Mark = "\xEF\xBB\xBF";
const std::string kUtf16LeMark = "\xFF\xFE";
const std::string kUtf16BeMark = "\xFE\xFF";

// Builds a UTF-16LE file image: the mark, then the text as little-endian units.
std::string le(std::u16string_view text) {
    return kUtf16LeMark + utf16le(text);
}

// One read: a whole file image, the section and key asked for, and the value readValue should
// return.
struct MarkedReadCase {
    const char* what;
    std::string file;
    std::string section, key;
    std::string expected; // the default is always "<none>"
};

// In the last two cases the default comes back. Half a mark leaves two bytes in front of
// "[server]", so that line is no section header. A mark after the first line is ordinary text that
// starts the line in the same way.
TEST(SettingsEncoding, MarkedFilesReadAsWindowsReadsThem) {
    KV_NEEDS_UTF8_CODE_PAGE();
    const MarkedReadCase cases[] = {
        {"UTF-8 mark before the first section", kUtf8Mark + "[server]\r\nhost=http://a/login\r\n",
         "server", "host", "http://a/login"},
        {"UTF-8 mark, Chinese site name",
         kUtf8Mark + "[JOB_URLS]\r\n" + utf8(u"猎头网") + " = 1_http://x\r\n", "JOB_URLS",
         utf8(u"猎头网"), "1_http://x"},
        {"UTF-8 mark, then a blank line", kUtf8Mark + "\r\n[server]\r\nhost=h\r\n", "server",
         "host", "h"},
        {"UTF-16LE", le(u"[server]\r\nhost = \"http://a\"\r\n"), "server", "host", "http://a"},
        {"UTF-16LE, Chinese name and value", le(u"[JOB_URLS]\r\n猎头=1_http://猎头.cn\r\n"),
         "JOB_URLS", utf8(u"猎头"), utf8(u"1_http://猎头.cn")},
        {"UTF-16LE, names ignore case", le(u"[Server]\r\nHOST=h\r\n"), "server", "host", "h"},
        {"UTF-16LE, CR-only", le(u"[a]\rk=1\r[server]\rhost=h"), "server", "host", "h"},
        {"UTF-16LE, a lone surrogate reads as ?", le(u"[s]\r\nk=a\xD800z\r\n"), "s", "k", "a?z"},
        {"UTF-16LE, missing key", le(u"[s]\r\nk=1\r\n"), "s", "j", "<none>"},
        {"UTF-16BE", kUtf16BeMark + utf16be(u"[server]\r\nhost=http://b\r\n"), "server", "host",
         "http://b"},
        {"half a mark is no mark", "\xEF\xBB[server]\r\nhost=h\r\n", "server", "host", "<none>"},
        {"a mark inside the file is text", "[a]\r\n" + kUtf8Mark + "[server]\r\nhost=h\r\n",
         "server", "host", "<none>"},
    };
    // One folder serves every case; each writeFile replaces the whole file, so no case sees what
    // the one before wrote.
    kv::test::TempWorkingFolder folder;
    for (const auto& c : cases) {
        writeFile(kSettingsPath, c.file);
        EXPECT_EQ(kv::settings::readValue(kSettingsPath, c.section, c.key, "<none>"), c.expected)
            << c.what;
    }
    // The comment line ";x=1" gives no key, the spaces around 人才 are trimmed, and keys of [s] are
    // not listed. Names come back as UTF-8, in file order.
    writeFile(kSettingsPath, le(u"[JOB_URLS]\r\n猎头=1_a\r\n;x=1\r\n 人才 =0_b\r\n[s]\r\nc=1\r\n"));
    EXPECT_EQ(kv::settings::listKeys(kSettingsPath, "JOB_URLS"),
              (std::vector<std::string>{utf8(u"猎头"), utf8(u"人才")}));
}

// One write after another on the same file, each compared byte for byte.
struct Step {
    const char* what;
    // Write calls writeValue with the value; Delete calls deleteKey and ignores it.
    enum { Write, Delete } kind;
    std::string section, key, value;
    // The whole file expected after this step, byte for byte; each step starts from the file the
    // one before left.
    std::string after;
};

// A fresh folder for each run. ASSERT_EQ stops at the first mismatch, so no later step runs on a
// file that is already wrong.
void runSteps(const std::string& before, const std::vector<Step>& steps) {
    kv::test::TempWorkingFolder folder;
    writeFile(kSettingsPath, before);
    for (const auto& step : steps) {
        if (step.kind == Step::Write)
            kv::settings::writeValue(kSettingsPath, step.section, step.key, step.value);
        else
            kv::settings::deleteKey(kSettingsPath, step.section, step.key);
        ASSERT_EQ(readFile(kSettingsPath), step.after) << step.what;
    }
}

TEST(SettingsEncoding, Utf8MarkIsKeptAndTheFirstSectionServes) {
    KV_NEEDS_UTF8_CODE_PAGE();
    const std::string site = utf8(u"猎头");
    const std::string body = "[server]\r\nhost=http://old\r\n[JOB_URLS]\r\n" + site + "=1_x\r\n";
    // The mark stays in front after every write. A replaced value keeps its line, a new key
    // follows the section's last key, and a deletion removes only its own line.
    runSteps(kUtf8Mark + body,
             {
                 {"host replaced in place", Step::Write, "server", "host", "http://new",
                  kUtf8Mark + "[server]\r\nhost=http://new\r\n[JOB_URLS]\r\n" + site + "=1_x\r\n"},
                 {"site added", Step::Write, "JOB_URLS", utf8(u"人才网"), "0_y",
                  kUtf8Mark + "[server]\r\nhost=http://new\r\n[JOB_URLS]\r\n" + site + "=1_x\r\n" +
                      utf8(u"人才网") + "=0_y\r\n"},
                 {"site deleted", Step::Delete, "JOB_URLS", site, "",
                  kUtf8Mark + "[server]\r\nhost=http://new\r\n[JOB_URLS]\r\n" + utf8(u"人才网") +
                      "=0_y\r\n"},
             });
}

TEST(SettingsEncoding, Utf16FileIsWrittenBackAsUtf16) {
    KV_NEEDS_UTF8_CODE_PAGE();
    runSteps(
        le(u"; 设置\r\n[server]\r\n host = http://old\r\n[JOB_URLS]\r\n猎头=1_x\r\n"),
        {
            {"host replaced, layout before = kept", Step::Write, "server", "host", "http://new",
             le(u"; 设置\r\n[server]\r\n host =http://new\r\n[JOB_URLS]\r\n猎头=1_x\r\n")},
            {"Chinese site added in UTF-16", Step::Write, "JOB_URLS", utf8(u"人才网"),
             utf8(u"0_http://人才.cn"),
             le(u"; 设置\r\n[server]\r\n host =http://new\r\n[JOB_URLS]\r\n猎头=1_x\r\n"
                u"人才网=0_http://人才.cn\r\n")},
            {"site deleted", Step::Delete, "JOB_URLS", utf8(u"猎头"), "",
             le(u"; 设置\r\n[server]\r\n host =http://new\r\n[JOB_URLS]\r\n"
                u"人才网=0_http://人才.cn\r\n")},
            {"new section at the end", Step::Write, "UPDLOAD_RESUMES", "0CC1", "/home/u/简历.doc",
             le(u"; 设置\r\n[server]\r\n host =http://new\r\n[JOB_URLS]\r\n"
                u"人才网=0_http://人才.cn\r\n[UPDLOAD_RESUMES]\r\n0CC1=/home/u/简历.doc\r\n")},
        });
}

// This test has no code-page gate: everything it writes is ASCII, and the units no code page can
// show sit only in lines the writes leave alone.
TEST(SettingsEncoding, Utf16KeepsWhatTheCodePageCannotShow) {
    // Lines the client does not touch keep their units, even an unpaired
    // surrogate; a last odd byte stays last.
    const std::u16string untouched = u"; \xD800 odd\r\n[s]\r\nk=\xDC00\r\n";
    // The odd byte 0x41 after the UTF-16 text is half a unit; it stays the file's last byte, and
    // new lines go in before it.
    runSteps(
        le(untouched) + "\x41",
        {
            {"key added", Step::Write, "s", "j", "2", le(untouched + u"j=2\r\n") + "\x41"},
            {"value replaced", Step::Write, "s", "j", "3", le(untouched + u"j=3\r\n") + "\x41"},
        });
    // The new line copies the file's CR ending, and the last line, which had no ending, gets one
    // in front of it.
    runSteps(kUtf16BeMark + utf16be(u"[s]\rk=1"), {{"UTF-16BE, CR-only", Step::Write, "s", "j", "2",
                                                    kUtf16BeMark + utf16be(u"[s]\rk=1\rj=2\r")}});
    // A file that is only a mark has no line ending to copy, so CRLF is used, still in UTF-16LE.
    runSteps(kUtf16LeMark, {{"a mark alone: lines get CRLF", Step::Write, "server", "host", "h",
                             le(u"[server]\r\nhost=h\r\n")}});
}

TEST(SettingsEncoding, TextNotValidInTheCodePageIsRefusedForAUnicodeFile) {
    KV_NEEDS_UTF8_CODE_PAGE();
    kv::test::TempWorkingFolder folder;
    const std::string before = le(u"[s]\r\nk=1\r\n");
    writeFile(kSettingsPath, before);
    for (const std::string bad : {"\xC1\xD4", "ok \xE4\xBC"}) { // GBK bytes, cut UTF-8
        EXPECT_THROW(kv::settings::writeValue(kSettingsPath, "s", "k", bad),
                     kv::settings::SettingsFormatError);
        EXPECT_THROW(kv::settings::writeValue(kSettingsPath, "s", bad, "v"),
                     kv::settings::SettingsFormatError);
        // A refused write, whether the bad text is the value or the key, leaves the file as it
        // was, byte for byte.
        EXPECT_EQ(readFile(kSettingsPath), before);
    }
    // An 8-bit file takes the bytes as they are.
    writeFile(kSettingsPath, "[s]\r\nk=1\r\n");
    // No conversion is done for an 8-bit file, so the bytes refused above are stored unchanged.
    kv::settings::writeValue(kSettingsPath, "s", "k", "\xC1\xD4");
    EXPECT_EQ(readFile(kSettingsPath), "[s]\r\nk=\xC1\xD4\r\n");
}

} // namespace
