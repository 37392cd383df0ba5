// Files are bytes on Windows too: a text-mode open would turn CRLF into LF
// and stop reading at Ctrl-Z (0x1A), silently losing what follows.
#include "client/settings/settings_file.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using kv::settings::kSettingsPath;
using kv::test::readBytes;
using kv::test::writeBytes;

class InTemporaryFolder : public kv::test::InScratchFolder {
protected:
    InTemporaryFolder() : InScratchFolder("kv-binary-") {}
};

TEST_F(InTemporaryFolder, RewriteKeepsEveryOtherByte) {
    // CRLF, a lone LF, a Ctrl-Z inside a comment and one inside a value.
    const std::string before = "; made by hand \x1A still a comment\r\n"
                               "[server]\r\nhost=http://old\r\n"
                               "[JOB_URLS]\nsite=1_http://a\x1A"
                               "b\n";
    writeBytes(kSettingsPath, before);
    EXPECT_EQ(kv::settings::readValue(kSettingsPath, "JOB_URLS", "site", ""), "1_http://a\x1A"
                                                                              "b");
    kv::settings::writeValue(kSettingsPath, "server", "host", "http://new");
    const std::string after = "; made by hand \x1A still a comment\r\n"
                              "[server]\r\nhost=http://new\r\n"
                              "[JOB_URLS]\nsite=1_http://a\x1A"
                              "b\n";
    EXPECT_EQ(readBytes(kSettingsPath), after);
    // A new entry after the Ctrl-Z: the part behind it was read, not cut off.
    kv::settings::writeValue(kSettingsPath, "JOB_URLS", "other", "0_http://c");
    EXPECT_EQ(kv::settings::listKeys(kSettingsPath, "JOB_URLS"),
              (std::vector<std::string>{"site", "other"}));
    EXPECT_EQ(readBytes(kSettingsPath).substr(0, after.size()), after);
}

TEST_F(InTemporaryFolder, NewFileIsWrittenWithCrlfExactlyOnce) {
    kv::settings::writeValue(kSettingsPath, "server", "host", "http://h");
    // "\r\r\n" would be the mark of a text-mode write of "\r\n".
    EXPECT_EQ(readBytes(kSettingsPath), "[server]\r\nhost=http://h\r\n");
}

} // namespace
