// Reading values and listing keys, from files written by hand or by others.
#include "client/settings/settings_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

using kv::settings::kSettingsPath;
using kv::test::writeFile;

struct ReadCase {
    const char* what;
    std::string file;
    std::string section, key;
    std::string expected; // the default is always "<none>"
};

// Each case overwrites the one settings file before it reads, so no case depends on another.
TEST(SettingsRead, FollowsTheProfileConventions) {
    // Blanks are trimmed before quotes are removed, only one matching pair goes, and the first "="
    // splits key from value.
    const ReadCase cases[] = {
        {"plain", "[server]\r\nhost=http://a/login\r\n", "server", "host", "http://a/login"},
        {"LF line ends", "[server]\nhost=http://a/login\n", "server", "host", "http://a/login"},
        {"no final line end", "[server]\r\nhost=http://a", "server", "host", "http://a"},
        {"blanks around key and value", "[server]\r\n  host \t=   http://a/login  \r\n", "server",
         "host", "http://a/login"},
        {"double quotes", "[server]\r\nhost=\"http://a\"\r\n", "server", "host", "http://a"},
        {"quotes after blanks", "[server]\r\nhost = \"http://a\" \r\n", "server", "host",
         "http://a"},
        {"single quotes keep inner blanks", "[s]\r\nk=' x '\r\n", "s", "k", " x "},
        {"only one pair is removed", "[s]\r\nk=''x''\r\n", "s", "k", "'x'"},
        {"mismatched quotes stay", "[s]\r\nk='x\"\r\n", "s", "k", "'x\""},
        {"a lone quote stays", "[s]\r\nk=\"\r\n", "s", "k", "\""},
        {"an empty quoted value", "[s]\r\nk=\"\"\r\n", "s", "k", ""},
        {"empty value is not missing", "[s]\r\nk=\r\n", "s", "k", ""},
        {"section and key ignore case", "[SERVER]\r\nHoSt=x\r\n", "server", "hOsT", "x"},
        {"names are trimmed on both sides", "  [ server ]  \r\nhost=x\r\n", " server ", " host ",
         "x"},
        {"first = splits", "[JOB_URLS]\r\na=b=1_http://x\r\n", "JOB_URLS", "a", "b=1_http://x"},
        {"a name with = is not a key", "[JOB_URLS]\r\na=b=1_http://x\r\n", "JOB_URLS", "a=b",
         "<none>"},
        {"missing key", "[s]\r\nk=1\r\n", "s", "other", "<none>"},
        {"missing section", "[s]\r\nk=1\r\n", "t", "k", "<none>"},
        {"key of another section", "[a]\r\nk=1\r\n[b]\r\nj=2\r\n", "b", "k", "<none>"},
        {"entries before the first section", "k=1\r\n[s]\r\n", "s", "k", "<none>"},
        {"first of two sections wins", "[s]\r\nk=1\r\n[S]\r\nk=2\r\nj=3\r\n", "s", "k", "1"},
        {"second section is not searched", "[s]\r\nk=1\r\n[S]\r\nj=3\r\n", "s", "j", "<none>"},
        {"first of two keys wins", "[s]\r\nk=1\r\nK=2\r\n", "s", "k", "1"},
        {"comment is no entry", "[s]\r\n;k=1\r\n", "s", "k", "<none>"},
        {"indented comment is no entry", "[s]\r\n  ;k=1\r\n", "s", "k", "<none>"},
        {"line without = is no entry", "[s]\r\nk\r\n", "s", "k", "<none>"},
        {"empty key name is never matched", "[s]\r\n=1\r\n", "s", "", "<none>"},
        {"8-bit text passes through", "[JOB_URLS]\r\n\xD6\xC7\xC1\xAA=1_http://x\r\n", "JOB_URLS",
         "\xD6\xC7\xC1\xAA", "1_http://x"},
    };
    kv::test::TempWorkingFolder folder;
    for (const auto& c : cases) {
        writeFile(kSettingsPath, c.file);
        EXPECT_EQ(kv::settings::readValue(kSettingsPath, c.section, c.key, "<none>"), c.expected)
            << c.what;
    }
}

// A lone "\r" ends a line as "\n" and "\r\n" do: old Mac editors save whole
// files so, and a stray one in a CRLF file splits its line.
TEST(SettingsRead, CarriageReturnAloneEndsALine) {
    // Each of CR, LF and CRLF ends a line, so "\r\r\n" and "\n\r" leave an empty line between two
    // real ones.
    const ReadCase cases[] = {
        {"CR-only file", "[server]\rhost=http://a/login\r", "server", "host", "http://a/login"},
        {"CR-only, no final line end", "[server]\rhost=http://a", "server", "host", "http://a"},
        {"CR-only, second section", "[a]\rk=1\r[server]\rhost=h\r", "server", "host", "h"},
        {"CR-only, first section ends at the next", "[a]\rk=1\r[server]\rhost=h\r", "a", "host",
         "<none>"},
        {"CR-only, listed key of the first section", "[a]\rk=1\r[server]\rhost=h\r", "a", "k", "1"},
        {"lone CR inside a CRLF file, before", "[s]\r\nk=1\rj=2\r\n", "s", "k", "1"},
        {"lone CR inside a CRLF file, after", "[s]\r\nk=1\rj=2\r\n", "s", "j", "2"},
        {"lone CR before a section header", "k=1\r[s]\r\nk=2\r\n", "s", "k", "2"},
        {"lone CR after a section header", "[s]\rk=3\n", "s", "k", "3"},
        {"CR CR LF: a blank line between", "[s]\r\r\nk=4\r\r\n", "s", "k", "4"},
        {"LF CR: a blank line between", "[s]\n\rk=5\n\r", "s", "k", "5"},
        {"a value ends at a lone CR", "[s]\nk=\"v\"\rtail\n", "s", "k", "v"},
    };
    kv::test::TempWorkingFolder folder;
    for (const auto& c : cases) {
        writeFile(kSettingsPath, c.file);
        EXPECT_EQ(kv::settings::readValue(kSettingsPath, c.section, c.key, "<none>"), c.expected)
            << c.what;
    }
    // The listing takes b, A and d from the first section: ";c=1" is a comment, and "[other]" ends
    // the section even after a lone CR.
    writeFile(kSettingsPath, "[JOB_URLS]\rb=1_x\rA=0_y\r\n;c=1\rd=1\n[other]\re=1\r");
    EXPECT_EQ(kv::settings::listKeys(kSettingsPath, "JOB_URLS"),
              (std::vector<std::string>{"b", "A", "d"}));
}

// A value at 2047 characters is kept whole, and a longer one is cut to 2047.
TEST(SettingsRead, CutsLongValuesTo2047Characters) {
    kv::test::TempWorkingFolder folder;
    const std::string exact(2047, 'a');
    const std::string longer = std::string(2047, 'b') + "tail";
    // The quoted value has 2047 characters plus "tail" between its quotes.
    writeFile(kSettingsPath, "[s]\r\nexact=" + exact + "\r\nlonger=" + longer + "\r\nquoted=\"" +
                                 longer + "\"\r\n");
    EXPECT_EQ(kv::settings::readValue(kSettingsPath, "s", "exact", ""), exact);
    // "tail" goes entirely, since the cut falls right after the 2047th "b".
    EXPECT_EQ(kv::settings::readValue(kSettingsPath, "s", "longer", ""), std::string(2047, 'b'));
    // The quotes go first, so the cut keeps 2047 characters of the value itself.
    EXPECT_EQ(kv::settings::readValue(kSettingsPath, "s", "quoted", ""), std::string(2047, 'b'));
}

// Without a file, reads return their fallback and listings are empty.
TEST(SettingsRead, MissingFileGivesDefaultsAndEmptyListings) {
    kv::test::TempWorkingFolder folder;
    EXPECT_EQ(kv::settings::readValue(kSettingsPath, "server", "host", "http://"), "http://");
    EXPECT_TRUE(kv::settings::listKeys(kSettingsPath, "JOB_URLS").empty());
    EXPECT_TRUE(kv::settings::listKeys(kSettingsPath, "UPDLOAD_RESUMES").empty());
    // Reading must not create the file.
    EXPECT_FALSE(kv::test::fileExists(kSettingsPath)); // reading creates nothing
}

// Skipped: the entry before the first section, the comment, the blank line, the line without "="
// and "=nameless"; "a=b=1_c" lists as "a".
TEST(SettingsList, GivesEntryKeysOfTheFirstSectionInFileOrder) {
    kv::test::TempWorkingFolder folder;
    writeFile(kSettingsPath, "top=0\r\n"
                             "[JOB_URLS]\r\n"
                             "Zeta=1_z\r\n"
                             "; old=0_x\r\n"
                             "\r\n"
                             "  alpha  = 0_a\r\n"
                             "no equals sign\r\n"
                             "=nameless\r\n"
                             "a=b=1_c\r\n"
                             "ZETA=1_again\r\n"
                             "[other]\r\n"
                             "o=1\r\n"
                             "[job_urls]\r\n"
                             "late=1\r\n");
    // ZETA is listed apart from Zeta, since a listing keeps every entry line, and "late" is
    // missing because the second, lower-case section is never read.
    const std::vector<std::string> expected{"Zeta", "alpha", "a", "ZETA"};
    // Asking in lower case still finds "[JOB_URLS]".
    EXPECT_EQ(kv::settings::listKeys(kSettingsPath, "job_urls"), expected);
    EXPECT_TRUE(kv::settings::listKeys(kSettingsPath, "missing").empty());
}

TEST(SettingsList, StopsWhereTheListingBufferIsFull) {
    // Each key takes its length plus a zero byte; one byte ends the list.
    const auto key = [](int i, std::size_t length) {
        std::string name = "k" + std::to_string(100 + i);
        name.resize(length, 'x');
        return name;
    };
    const auto fileWith = [](const std::vector<std::string>& keys) {
        std::string text = "[s]\r\n";
        for (const auto& k : keys)
            text += k + "=v\r\n";
        return text;
    };
    kv::test::TempWorkingFolder folder;

    // 15 keys of 1023 characters take 1024 bytes each (15360), the last takes 1022 + 1 (1023), and
    // the end byte makes 16384.
    std::vector<std::string> full; // 15 * 1024 + 1023 + 1 = 16384 bytes exactly
    for (int i = 0; i < 15; ++i)
        full.push_back(key(i, 1023));
    full.push_back(key(15, 1022));
    writeFile(kSettingsPath, fileWith(full));
    EXPECT_EQ(kv::settings::listKeys(kSettingsPath, "s"), full);

    // A last key of 1023 characters needs 16385 bytes, one more than fits.
    std::vector<std::string> over = full; // one byte more: the last key no longer fits
    over.back() = key(15, 1023);
    // "short" would fit in the space left, but the listing ends at the first key that does not
    // fit.
    over.push_back("short"); // and nothing after it is listed
    writeFile(kSettingsPath, fileWith(over));
    const auto listed = kv::settings::listKeys(kSettingsPath, "s");
    // The size check comes first, so a wrong count stops before the contents are compared.
    ASSERT_EQ(listed.size(), 15u);
    EXPECT_EQ(listed, std::vector<std::string>(full.begin(), full.begin() + 15));
}

} // namespace
