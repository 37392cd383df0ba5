// Writing and deleting: the resulting file, byte for byte.
#include "client/settings/settings_file.h"
#include "temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using kv::settings::kSettingsPath;
using kv::test::readFile;
using kv::test::writeFile;

// before set to nullptr means no file at all, while "" means an empty file that exists.
struct WriteCase {
    const char* what;
    const char* before; // nullptr: no file
    std::string section, key, value;
    std::string after;
};

TEST(SettingsWrite, ProducesTheExpectedFile) {
    // The file's own line-end style is kept; a new key goes after the section's last entry, before
    // blank lines and comments; a new section goes at the end; a replacement keeps the text before
    // "=" and drops the blanks after it.
    const WriteCase cases[] = {
        {"first write creates the file with CRLF", nullptr, "server", "host", "http://a",
         "[server]\r\nhost=http://a\r\n"},
        {"an empty file gets CRLF", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"replaced in place", "[s]\r\na=1\r\nk=old\r\nb=2\r\n", "s", "k", "new",
         "[s]\r\na=1\r\nk=new\r\nb=2\r\n"},
        {"other spelling replaces, key keeps its spelling", "[JOB_URLS]\r\nSite=1_a\r\n",
         "job_urls", "SITE", "0_b", "[JOB_URLS]\r\nSite=0_b\r\n"},
        {"layout before the = is kept", "[s]\r\n  k = old\r\n", "s", "k", "new",
         "[s]\r\n  k =new\r\n"},
        {"new key after the last entry", "[s]\r\na=1\r\n\r\n[t]\r\nx=1\r\n", "s", "b", "2",
         "[s]\r\na=1\r\nb=2\r\n\r\n[t]\r\nx=1\r\n"},
        {"new key before a trailing comment", "[s]\na=1\n; end of s\n", "s", "b", "2",
         "[s]\na=1\nb=2\n; end of s\n"},
        {"new key in an empty section", "[s]\n\n[t]\n", "s", "k", "v", "[s]\nk=v\n\n[t]\n"},
        {"new section at the end", "[a]\nx=1\n", "s", "k", "v", "[a]\nx=1\n[s]\nk=v\n"},
        {"no final line end, new section", "[a]\r\nx=1", "s", "k", "v",
         "[a]\r\nx=1\r\n[s]\r\nk=v\r\n"},
        {"no final line end, new key", "[s]\nx=1", "s", "k", "v", "[s]\nx=1\nk=v\n"},
        {"LF file stays LF", "[s]\nk=1\n", "s", "j", "2", "[s]\nk=1\nj=2\n"},
        {"CR-only file stays CR-only", "[s]\rk=1\r", "s", "j", "2", "[s]\rk=1\rj=2\r"},
        {"CR-only, replaced in place", "[s]\rk=1\rb=2\r", "s", "k", "9", "[s]\rk=9\rb=2\r"},
        {"CR-only, new section after a last line without end", "[a]\rx=1", "s", "k", "v",
         "[a]\rx=1\r[s]\rk=v\r"},
        {"CR-only, known section is found", "[a]\rx=1\r[server]\rhost=old\r", "server", "host",
         "new", "[a]\rx=1\r[server]\rhost=new\r"},
        {"lone CR in a CRLF file: the line after it is replaced", "[s]\r\nk=1\rj=2\r\n", "s", "j",
         "3", "[s]\r\nk=1\rj=3\r\n"},
        {"lone CR in a CRLF file: the line before it is replaced", "[s]\r\nk=1\rj=2\r\n", "s", "k",
         "0", "[s]\r\nk=0\rj=2\r\n"},
        {"first of two sections is written", "[s]\r\nk=1\r\n[S]\r\nk=2\r\n", "S", "k", "9",
         "[s]\r\nk=9\r\n[S]\r\nk=2\r\n"},
        {"name with = is split when read back", "[JOB_URLS]\r\n", "JOB_URLS", "a=b", "1_http://x",
         "[JOB_URLS]\r\na=b=1_http://x\r\n"},
        {"names are trimmed, value is not", "", " s ", " k ", " v ", "[s]\r\nk= v \r\n"},
        {"everything unknown stays untouched",
         "; settings\r\n"
         "top=1\r\n"
         "[unknown]\r\n"
         "u=\"q\"\r\n"
         "[JOB_URLS]\r\n"
         "  ; comment = yes\r\n"
         "stray line\r\n"
         "a=1_x\r\n"
         "\r\n"
         "[zzz]\n"
         "mixed=LF\n",
         "JOB_URLS", "b", "0_y",
         "; settings\r\n"
         "top=1\r\n"
         "[unknown]\r\n"
         "u=\"q\"\r\n"
         "[JOB_URLS]\r\n"
         "  ; comment = yes\r\n"
         "stray line\r\n"
         "a=1_x\r\n"
         "b=0_y\r\n"
         "\r\n"
         "[zzz]\n"
         "mixed=LF\n"},
    };
    kv::test::TempWorkingFolder folder;
    for (const auto& c : cases) {
        // Removing the file first makes a nullptr before mean that no file exists.
        std::filesystem::remove(kSettingsPath);
        if (c.before)
            writeFile(kSettingsPath, c.before);
        kv::settings::writeValue(kSettingsPath, c.section, c.key, c.value);
        EXPECT_EQ(readFile(kSettingsPath), c.after) << c.what;
    }
}

// Writing the same key again must replace the first value, not add a second line.
TEST(SettingsWrite, SameKeyTwiceKeepsOneEntryWithTheLastValue) {
    kv::test::TempWorkingFolder folder;
    const std::string digest = "0CC175B9C0F1B6A831C399E269772661";
    kv::settings::writeValue(kSettingsPath, "UPDLOAD_RESUMES", digest, "/home/u/first.doc");
    kv::settings::writeValue(kSettingsPath, "UPDLOAD_RESUMES", digest, "/home/u/second.doc");
    EXPECT_EQ(kv::settings::listKeys(kSettingsPath, "UPDLOAD_RESUMES"),
              std::vector<std::string>{digest});
    EXPECT_EQ(kv::settings::readValue(kSettingsPath, "UPDLOAD_RESUMES", digest, ""),
              "/home/u/second.doc");
}

// The second write finds the first entry although section and key differ in case, and the stored
// spelling stays "Example".
TEST(SettingsWrite, NamesOnlyDifferentInCaseShareOneEntry) {
    kv::test::TempWorkingFolder folder;
    kv::settings::writeValue(kSettingsPath, "JOB_URLS", "Example", "1_http://a");
    kv::settings::writeValue(kSettingsPath, "job_urls", "EXAMPLE", "0_http://b");
    EXPECT_EQ(kv::settings::listKeys(kSettingsPath, "JOB_URLS"),
              std::vector<std::string>{"Example"});
    EXPECT_EQ(kv::settings::readValue(kSettingsPath, "JOB_URLS", "example", ""), "0_http://b");
}

// Each case must throw SettingsFormatError and leave the file byte for byte as it was.
TEST(SettingsWrite, RefusesWhatTheFormatCannotHoldAndTouchesNothing) {
    struct Bad {
        std::string section, key, value;
    };
    // Refused: line breaks and a NUL anywhere, a "]" in the section, an empty section, a blank
    // key, and keys starting with "[" or ";".
    const Bad cases[] = {
        {"s", "k", "line\r\nbreak"},
        {"s", "k", "new\nline"},
        {"s", "k\nx", "v"},
        {"s\n", "k", "v"},
        {"s]", "k", "v"},
        {"", "k", "v"},
        {"s", "  ", "v"},
        {"s", "[x]", "v"},
        {"s", ";x", "v"},
        {"s", "k", std::string("nul\0byte", 8)},
    };
    kv::test::TempWorkingFolder folder;
    const std::string before = "[s]\r\nk=1\r\n";
    writeFile(kSettingsPath, before);
    for (const auto& c : cases) {
        EXPECT_THROW(kv::settings::writeValue(kSettingsPath, c.section, c.key, c.value),
                     kv::settings::SettingsFormatError)
            << c.section << "/" << c.key;
        EXPECT_EQ(readFile(kSettingsPath), before);
    }
}

// The write must leave the file mode as it was and no temporary file beside it.
TEST(SettingsWrite, KeepsPermissionBitsAndLeavesNoTemporaryFile) {
#ifdef _WIN32
    GTEST_SKIP() << "no permission bits on Windows; the replacement keeps the old file's "
                    "attributes and security through ReplaceFileW";
#else
    kv::test::TempWorkingFolder folder;
    writeFile(kSettingsPath, "[s]\r\n");
    ::chmod(kSettingsPath, 0640);
    kv::settings::writeValue(kSettingsPath, "s", "k", "v");
    struct stat after {};
    ASSERT_EQ(::stat(kSettingsPath, &after), 0);
    // The 07777 mask also covers the setuid, setgid and sticky bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("."))
        ++files;
    // Only the settings file itself may be left in the folder.
    EXPECT_EQ(files, 1);
#endif
}

// The link must stay a link, and the file it points to must get the new value.
TEST(SettingsWrite, FollowsALinkToTheRealFile) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows that a user lacks";
#else
    kv::test::TempWorkingFolder folder;
    writeFile("real.ini", "[s]\r\nk=1\r\n");
    std::filesystem::create_symlink("real.ini", kSettingsPath);
    // The old value 1 is replaced in place in real.ini.
    kv::settings::writeValue(kSettingsPath, "s", "k", "2");
    EXPECT_TRUE(std::filesystem::is_symlink(kSettingsPath));
    EXPECT_EQ(readFile("real.ini"), "[s]\r\nk=2\r\n");
#endif
}

// The settings path is relative, so each working folder has its own file.
TEST(SettingsWrite, EachWorkingDirectoryHasItsOwnFile) {
    kv::test::TempWorkingFolder first;
    kv::settings::writeValue(kSettingsPath, "server", "host", "http://first");
    {
        kv::test::TempWorkingFolder second;
        // The nested folder starts with no file, so the read returns its fallback.
        EXPECT_EQ(kv::settings::readValue(kSettingsPath, "server", "host", "http://"), "http://");
        kv::settings::writeValue(kSettingsPath, "server", "host", "http://second");
        EXPECT_EQ(readFile(second.path() + "/setting.ini"), "[server]\r\nhost=http://second\r\n");
    }
    // After the inner block ends, reads must see the first folder's file again.
    EXPECT_EQ(kv::settings::readValue(kSettingsPath, "server", "host", "http://"), "http://first");
}

struct DeleteCase {
    const char* what;
    // before, section, key and after are the file before, the names to delete, and the expected
    // file afterwards.
    std::string before, section, key, after;
};

// A deleted line goes together with its own line end, and a missing key or section leaves the file
// exactly as it was.
TEST(SettingsDelete, RemovesOnlyTheEntry) {
    const DeleteCase cases[] = {
        {"entry removed", "[s]\r\na=1\r\nk=2\r\nb=3\r\n", "s", "k", "[s]\r\na=1\r\nb=3\r\n"},
        {"other case", "[JOB_URLS]\r\nSite=1_x\r\n", "job_urls", "SITE", "[JOB_URLS]\r\n"},
        {"last line without line end", "[s]\na=1\nk=2", "s", "k", "[s]\na=1\n"},
        {"first of two keys", "[s]\r\nk=1\r\nk=2\r\n", "s", "k", "[s]\r\nk=2\r\n"},
        {"missing key: nothing changes", "[s]\r\na=1\r\n", "s", "k", "[s]\r\na=1\r\n"},
        {"missing section", "[s]\r\nk=1\r\n", "t", "k", "[s]\r\nk=1\r\n"},
        {"comment not removed", "[s]\r\n;k=1\r\n", "s", ";k", "[s]\r\n;k=1\r\n"},
        {"same key elsewhere stays", "[a]\r\nk=1\r\n[s]\r\nk=2\r\n", "s", "k",
         "[a]\r\nk=1\r\n[s]\r\n"},
        {"CR-only file", "[s]\rk=1\rb=2\r", "s", "k", "[s]\rb=2\r"},
        {"lone CR in a CRLF file", "[s]\r\na=1\rk=2\r\n", "s", "k", "[s]\r\na=1\r"},
    };
    kv::test::TempWorkingFolder folder;
    for (const auto& c : cases) {
        writeFile(kSettingsPath, c.before);
        kv::settings::deleteKey(kSettingsPath, c.section, c.key);
        // In the lone-CR case the "k=2" line goes with its CRLF, and "a=1" keeps its lone CR.
        EXPECT_EQ(readFile(kSettingsPath), c.after) << c.what;
    }
}

TEST(SettingsDelete, MissingFileStaysMissing) {
    kv::test::TempWorkingFolder folder;
    // Deleting from a missing file must not create one.
    kv::settings::deleteKey(kSettingsPath, "JOB_URLS", "site");
    EXPECT_FALSE(kv::test::fileExists(kSettingsPath));
}

} // namespace
