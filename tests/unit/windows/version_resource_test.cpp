// On Windows the file version comes from the program's version resource,
// read by the system, as the client reads its own and the updater the client's.
#include "common/platform/file_version.h"
#include "common/platform/process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <windows.h>

namespace {

std::string temporaryFolder() {
    char buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof buffer, buffer);
    return std::string(buffer, n);
}

TEST(VersionResource, ReadFromThisProgramAndACopyOfIt) {
    const std::string self = kv::executablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(kv::readFileVersionRecord(self), (kv::FileVersion{2, 0, 0, 0}));

    // A copy elsewhere under another name still carries it: the record is in the file.
    const std::string copy = temporaryFolder() + "kv-version-copy.exe";
    ASSERT_TRUE(CopyFileA(self.c_str(), copy.c_str(), FALSE));
    const auto copied = kv::readFileVersionRecord(copy);
    DeleteFileA(copy.c_str());
    EXPECT_EQ(copied, (kv::FileVersion{2, 0, 0, 0}));
}

TEST(VersionResource, FilesWithoutOneHaveNoVersion) {
    const std::string folder = temporaryFolder();
    // The bare record outside a resource, as the POSIX build embeds it, is
    // not a version resource: Windows does not read it, nor do we here.
    const kv::FixedFileInfo record = kv::makeFixedFileInfo(9, 8, 7, 6);
    const std::string bare = folder + "kv-bare-record.exe";
    {
        std::ofstream out(bare, std::ios::binary);
        out << std::string(4096, 'x');
        out.write(reinterpret_cast<const char*>(&record), sizeof record);
    }
    EXPECT_FALSE(kv::readFileVersionRecord(bare).has_value());
    DeleteFileA(bare.c_str());
    EXPECT_FALSE(kv::readFileVersionRecord(folder + "kv-no-such-program.exe").has_value());
    EXPECT_FALSE(kv::readFileVersionRecord("").has_value());
}

} // namespace
