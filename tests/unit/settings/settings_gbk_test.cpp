// Under a double-byte ANSI code page (GBK, the real zh_CN.GBK locale) a
// character's trail byte may have the value of an ASCII letter or bracket
// (GBK trail bytes run 0x40-0xFE). Names compare character by character, so
// two site names that differ only in a trail byte 0x41/0x61 are two sites.
#include "client/settings/settings_file.h"
#include "temp_folder.h"
#include "text_fixtures.h"

#include <gtest/gtest.h>

namespace {

using kv::settings::kSettingsPath;
using kv::test::gbk;
using kv::test::readFile;
using kv::test::utf16le;
using kv::test::utf8;
using kv::test::writeFile;

class SettingsUnderGbk : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!locale_.active())
            GTEST_SKIP() << kv::test::GbkLocale::kMissing;
    }

    kv::test::GbkLocale locale_;
    kv::test::TempWorkingFolder folder_;
};

// "傾" is 0x83 0x41 and "僡" is 0x83 0x61: the same bytes but for the case
// of an ASCII letter, in the trail.
const std::string kFirst = gbk(u"傾才网");
const std::string kSecond = gbk(u"僡才网");

TEST_F(SettingsUnderGbk, SiteNamesDifferingOnlyInATrailByteAreTwoSites) {
    ASSERT_EQ(kFirst.substr(0, 2), "\x83\x41");
    ASSERT_EQ(kSecond.substr(0, 2), "\x83\x61");
    kv::settings::writeValue(kSettingsPath, "JOB_URLS", kFirst, "1_http://first");
    kv::settings::writeValue(kSettingsPath, "JOB_URLS", kSecond, "0_http://second");
    EXPECT_EQ(kv::settings::listKeys(kSettingsPath, "JOB_URLS"),
              (std::vector<std::string>{kFirst, kSecond}));
    EXPECT_EQ(kv::settings::readValue(kSettingsPath, "JOB_URLS", kFirst, ""), "1_http://first");
    EXPECT_EQ(kv::settings::readValue(kSettingsPath, "JOB_URLS", kSecond, ""), "0_http://second");
    EXPECT_FALSE(kv::settings::sameName(kFirst, kSecond));

    kv::settings::deleteKey(kSettingsPath, "JOB_URLS", kSecond);
    EXPECT_EQ(readFile(kSettingsPath), "[JOB_URLS]\r\n" + kFirst + "=1_http://first\r\n");

    // Letters of their own still fold, also right after a double-byte character.
    kv::settings::writeValue(kSettingsPath, "job_urls", kFirst + "ABC", "1_a");
    kv::settings::writeValue(kSettingsPath, "JOB_URLS", kFirst + "abc", "1_b");
    EXPECT_EQ(kv::settings::listKeys(kSettingsPath, "JOB_URLS"),
              (std::vector<std::string>{kFirst, kFirst + "ABC"}));
    EXPECT_TRUE(kv::settings::sameName(kFirst + "ABC", kFirst + "abc"));
}

struct GbkReadCase {
    const char* what;
    std::string file;
    std::string section, key;
    std::string expected; // the default is always "<none>"
};

TEST_F(SettingsUnderGbk, HandEditedFilesReadCharacterByCharacter) {
    const GbkReadCase cases[] = {
        {"trail byte is no letter", "[s]\r\n" + kFirst + "=1\r\n", "s", kSecond, "<none>"},
        {"same name matches", "[s]\r\n" + kSecond + "=2\r\n", "s", kSecond, "2"},
        {"letter after 0xB0 0xA1 folds",
         "[s]\r\n\xB0\xA1"
         "A=3\r\n",
         "s",
         "\xB0\xA1"
         "a",
         "3"},
        {"section name with a trail byte ]", "[\x81\x5D]\r\nk=4\r\n", "s", "k", "<none>"},
        {"section name with a trail byte ], found", "[\x81\x5D]\r\nk=4\r\n", "\x81\x5D", "k", "4"},
        {"section names differing in a trail byte", "[\x83\x41]\r\nk=5\r\n", "\x83\x61", "k",
         "<none>"},
        {"ASCII section names still fold", "[JOB_URLS]\r\nk=6\r\n", "job_urls", "k", "6"},
    };
    for (const auto& c : cases) {
        writeFile(kSettingsPath, c.file);
        EXPECT_EQ(kv::settings::readValue(kSettingsPath, c.section, c.key, "<none>"), c.expected)
            << c.what;
    }
}

// Marked files are converted to GBK for the operations and back on write.
TEST_F(SettingsUnderGbk, UnicodeFilesAreConvertedToTheCodePage) {
    const std::string le = "\xFF\xFE";
    writeFile(kSettingsPath, le + utf16le(u"[JOB_URLS]\r\n猎头=1_http://猎头.cn\r\n"));
    EXPECT_EQ(kv::settings::listKeys(kSettingsPath, "JOB_URLS"),
              std::vector<std::string>{gbk(u"猎头")});
    EXPECT_EQ(kv::settings::readValue(kSettingsPath, "JOB_URLS", gbk(u"猎头"), ""),
              gbk(u"1_http://猎头.cn"));
    kv::settings::writeValue(kSettingsPath, "JOB_URLS", kFirst, "0_" + gbk(u"简历"));
    kv::settings::writeValue(kSettingsPath, "JOB_URLS", kSecond, "1_x");
    EXPECT_EQ(
        readFile(kSettingsPath),
        le + utf16le(u"[JOB_URLS]\r\n猎头=1_http://猎头.cn\r\n傾才网=0_简历\r\n僡才网=1_x\r\n"));

    const std::string mark = "\xEF\xBB\xBF";
    writeFile(kSettingsPath, mark + "[JOB_URLS]\n" + utf8(u"猎头") + "=1_a\n");
    EXPECT_EQ(kv::settings::readValue(kSettingsPath, "JOB_URLS", gbk(u"猎头"), ""), "1_a");
    kv::settings::writeValue(kSettingsPath, "JOB_URLS", gbk(u"人才网"), "0_" + gbk(u"简历"));
    EXPECT_EQ(readFile(kSettingsPath), mark + "[JOB_URLS]\n" + utf8(u"猎头") + "=1_a\n" +
                                           utf8(u"人才网") + "=0_" + utf8(u"简历") + "\n");
}

} // namespace
