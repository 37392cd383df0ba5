// unzipPackage, the removal list and the installation step on real folders.
#include <gtest/gtest.h>

#include <filesystem>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/unit/updater/install_sandbox.h"
#include "tests/support/zip_writer.h"
#include "updater/core/installation.h"
#include "updater/core/remove_entries.h"
#include "updater/core/crash_safe_install.h"

namespace fs = std::filesystem;
using namespace kv::updater;
using kv::test::makeZip;
using kv::test::readFile;
using kv::test::writeFile;
using kv::test::ZipEntry;

namespace {

using kv::test::changes;
using kv::test::InstallSandbox;

// The sandbox of install_sandbox.h, one per test.
class Installation : public ::testing::Test {
protected:
    // The sandbox is named by the test name alone. Parameterised names hold slashes, which the
    // sandbox turns into dashes.
    Installation()
        : box(::testing::UnitTest::GetInstance()->current_test_info()->name()), root(box.root),
          install(box.install), outside(box.outside) {}

    std::string folder() const { return box.folder(); }
    std::string package() const { return box.package(); }
    void putPackage(const std::vector<ZipEntry>& entries) { box.putPackage(entries); }
    InstallSandbox::Snapshot snapshot() const { return box.snapshot(); }

    // Declared before the paths, so it is built first and the paths copy members that are already
    // set.
    InstallSandbox box;
    const fs::path root, install, outside;
};

TEST_F(Installation, ExtractsStoredAndDeflatedEntriesIntoNestedFolders) {
    // 200000 bytes, large enough that the data must be written in more than one piece.
    const std::string big(200'000, 'z');
    putPackage({ZipEntry::file("kelvara", "new client", true), ZipEntry::directory("plugins/"),
                ZipEntry::file("plugins/deep/er/lib.so", big, true),
                ZipEntry::file("docs/manual.txt", "stored text", false),
                ZipEntry::windowsFile("res\\icons\\app.png", "png bytes", true),
                ZipEntry::directory("empty/")});
    const UnzipResult r = unzipPackage(package(), folder());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(readFile((install / "kelvara").string()), "new client");
    EXPECT_EQ(readFile((install / "plugins/deep/er/lib.so").string()), big);
    EXPECT_EQ(readFile((install / "docs/manual.txt").string()), "stored text");
    EXPECT_EQ(readFile((install / "res/icons/app.png").string()),
              "png bytes"); // Windows separators
    EXPECT_TRUE(fs::is_directory(install / "empty"));
    EXPECT_EQ(readFile((install / "readme.txt").string()), "old readme"); // not in the package
}

#ifndef _WIN32 // permission bits, and a file open while it is replaced
TEST_F(Installation, ReplacedFileKeepsItsPermissionBitsAndIsANewFile) {
    struct stat before {};
    // The inode number is recorded to check below that the file is replaced rather than rewritten
    // in place.
    ASSERT_EQ(::stat((install / "kelvara").c_str(), &before), 0);
    // An open descriptor stands for the running program using its file.
    const int running = ::open((install / "kelvara").c_str(), O_RDONLY);
    putPackage({ZipEntry::windowsFile("kelvara", "new client"), // no permissions recorded
                ZipEntry::file("readme.txt", "new readme", false)});
    ASSERT_TRUE(unzipPackage(package(), folder()).ok);
    struct stat after {};
    ASSERT_EQ(::stat((install / "kelvara").c_str(), &after), 0);
    // The entry records no bits, so the 0755 that reset gave the old client must carry over.
    EXPECT_EQ(after.st_mode & 07777, 0755u);
    EXPECT_NE(after.st_ino, before.st_ino); // unlinked and created anew
    char buffer[16] = {};
    // 10 is the length of "old client", which the open descriptor still reads after the name
    // points to a new file.
    EXPECT_EQ(::read(running, buffer, sizeof buffer), 10);
    EXPECT_STREQ(buffer, "old client"); // the running program still sees its own file
    ::close(running);
    EXPECT_EQ(readFile((install / "kelvara").string()), "new client");
}
#endif

struct RefusedCase {
    const char* title;
    std::vector<ZipEntry> entries;
};

// Uses the sandbox fixture with a parameter, so each case starts from the same fresh folder.
class RefusedPackage : public Installation, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedPackage, ChangesNothingAndSaysWhy) {
    // A good entry first, so a reader that wrote as it went would show.
    std::vector<ZipEntry> entries{ZipEntry::file("kelvara", "new client"),
                                  ZipEntry::file("sub/a.txt", "a")};
    for (const ZipEntry& e : GetParam().entries)
        entries.push_back(e);
    putPackage(entries);
    const auto before = snapshot();
    const UnzipResult r = unzipPackage(package(), folder());
    EXPECT_FALSE(r.ok) << GetParam().title;
    EXPECT_FALSE(r.error.empty()) << GetParam().title;
    // The two sound entries must not have been written either.
    EXPECT_EQ(changes(before, snapshot()), "") << GetParam().title << ": " << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    UnsafeEntries, RefusedPackage,
    ::testing::Values(
        RefusedCase{"dot-dot", {ZipEntry::file("../outside/precious.txt", "overwritten")}},
        RefusedCase{"dot-dot inside", {ZipEntry::file("sub/../../outside/x.txt", "x")}},
        RefusedCase{"absolute",
                    {ZipEntry::file((fs::temp_directory_path() / "kv-abs.txt").string(), "x")}},
        RefusedCase{"backslash dot-dot", {ZipEntry::windowsFile("..\\outside\\x.txt", "x")}},
        RefusedCase{"backslash absolute", {ZipEntry::windowsFile("\\outside\\x.txt", "x")}},
        RefusedCase{"drive letter", {ZipEntry::windowsFile("C:\\Windows\\x.dll", "x")}},
        RefusedCase{"drive letter relative", {ZipEntry::windowsFile("c:x.dll", "x")}},
        RefusedCase{"symbolic link", {ZipEntry::symlink("link", "../outside")}},
        RefusedCase{"device", {ZipEntry::special("dev", 020644)}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) {
        // Cases are named by their index: case0 for the first, and so on.
        return "case" + std::to_string(info.index);
    });

TEST_F(Installation, DamagedOrIncompleteArchiveChangesNothing) {
    std::vector<ZipEntry> entries{
        ZipEntry::file("kelvara", "new client"),
        ZipEntry::file("newdir/deep/big.bin", std::string(50'000, 'q'), false),
        ZipEntry::file("deflated.bin", std::string(50'000, 'r'), true)};
    const std::string good = makeZip(entries);
    const auto before = snapshot();

    std::string crcDamage = good; // stored data changed: only the CRC can tell
    // Entry 1 is stored uncompressed, so flipping one bit of its data leaves the archive readable
    // and only the CRC can reveal the damage.
    crcDamage[kv::test::dataOffset(entries, 1) + 100] ^= 0x01;
    std::string inflateDamage = good;
    // Entry 2 is deflated, so damaging its stream fails while inflating.
    inflateDamage[kv::test::dataOffset(entries, 2) + 2] ^= 0x55;
    // Also tried: half an archive, one without its last 10 bytes, and a file that is not a zip.
    for (const std::string& bytes : {crcDamage, inflateDamage, good.substr(0, good.size() / 2),
                                     good.substr(0, good.size() - 10), std::string("not a zip")}) {
        writeFile(package(), bytes);
        // Snapshotted with the damaged package in place, so the package must survive unchanged.
        const auto withPackage = snapshot();
        const UnzipResult r = unzipPackage(package(), folder());
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(changes(withPackage, snapshot()), "") << r.error;
    }
    // With the package removed the folder equals its starting state, and a missing package must be
    // reported as a failure.
    fs::remove(package());
    EXPECT_EQ(changes(before, snapshot()), "");
    const UnzipResult missing = unzipPackage(package(), folder());
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.empty());
}

#ifndef _WIN32 // making a link takes a privilege on Windows
TEST_F(Installation, LinkAlreadyInTheFolderIsNotWrittenThrough) {
    fs::create_directory_symlink(outside, install / "plugins");
    fs::remove(install / "readme.txt");
    // readme.txt becomes a link to the outside file, so a writer that followed it would overwrite
    // precious.txt.
    fs::create_symlink(outside / "precious.txt", install / "readme.txt");
    putPackage({ZipEntry::file("readme.txt", "new readme")});
    ASSERT_TRUE(unzipPackage(package(), folder()).ok);
    EXPECT_EQ(readFile((outside / "precious.txt").string()), "precious");
    EXPECT_FALSE(fs::is_symlink(install / "readme.txt")); // the link itself was replaced
    EXPECT_EQ(readFile((install / "readme.txt").string()), "new readme");

    // The second package writes through the directory link and must be refused, leaving nothing in
    // the outside folder.
    putPackage({ZipEntry::file("plugins/x.so", "x")});
    const UnzipResult r = unzipPackage(package(), folder());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(fs::exists(outside / "x.so"));
}
#endif

TEST_F(Installation, EmptyArchiveIsASuccess) {
    // An archive with no entries at all.
    putPackage({});
    const UnzipResult r = unzipPackage(package(), folder());
    EXPECT_TRUE(r.ok) << r.error;
}

TEST_F(Installation, RemovalListDeletesListedFilesAndFolders) {
    fs::create_directories(install / "old/deeper");
    writeFile((install / "old/deeper/f").string(), "f");
    writeFile((install / "a.dll").string(), "a");
    putPackage({});
    // missing.dll does not exist and is skipped. sub/../readme.txt reaches readme.txt even though
    // no sub folder exists here, so the name is resolved by its text, not by walking the disk.
    const InstallResult r =
        installPackage(folder(), {"a.dll", "old", "missing.dll", "sub/../readme.txt"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_FALSE(fs::exists(install / "a.dll"));
    EXPECT_FALSE(fs::exists(install / "old"));
    EXPECT_FALSE(fs::exists(install / "readme.txt"));
    EXPECT_TRUE(fs::exists(install / "kelvara"));
    // After a successful install the package itself is deleted.
    EXPECT_FALSE(fs::exists(install / "update.zip"));
    EXPECT_FALSE(box.hasStaging());
}

#ifndef _WIN32 // making a link takes a privilege on Windows
// A listed link goes itself; what it leads to stays.
TEST_F(Installation, RemovalListDeletesLinksNotWhatTheyLeadTo) {
    fs::create_directory_symlink(outside, install / "linked");
    fs::create_symlink(outside / "precious.txt", install / "filelink");
    putPackage({});
    // The trailing slash on linked/ still removes only the link.
    const InstallResult r = installPackage(folder(), {"linked/", "filelink"});
    ASSERT_TRUE(r.ok()) << r.error;
    // symlink_status looks at the link itself, so this checks that the link is gone and not that
    // its target is.
    EXPECT_FALSE(fs::exists(fs::symlink_status(install / "linked")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(install / "filelink")));
    EXPECT_EQ(readFile((outside / "precious.txt").string()), "precious");
}
#endif

TEST_F(Installation, InstallRemovesListedNamesAfterExtractingThenThePackage) {
    writeFile((install / "obsolete.dll").string(), "obsolete");
    putPackage({ZipEntry::file("kelvara", "new client"), ZipEntry::file("both.txt", "in package"),
                ZipEntry::file("lib/new.so", "new", true)});
    // Empty names are skipped and nothing is an absent name; both.txt is in the package and on the
    // list.
    const InstallResult r = installPackage(folder(), {"obsolete.dll", "both.txt", "", "nothing", ""});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.problem, InstallProblem::None);
    EXPECT_FALSE(fs::exists(install / "obsolete.dll"));
    EXPECT_FALSE(fs::exists(install / "both.txt")); // removal comes after extraction
    EXPECT_FALSE(fs::exists(install / "update.zip"));
    EXPECT_FALSE(box.hasStaging());
    EXPECT_EQ(readFile((install / "lib/new.so").string()), "new");
    EXPECT_EQ(readFile((outside / "precious.txt").string()), "precious");
}

TEST_F(Installation, FailedInstallLeavesPackageAndRemovesNothing) {
    writeFile((install / "obsolete.dll").string(), "obsolete");
    // A package file that is not a zip.
    writeFile(package(), "truncated");
    const auto before = snapshot();
    const InstallResult r = installPackage(folder(), {"obsolete.dll"});
    EXPECT_EQ(r.problem, InstallProblem::Failed);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(changes(before, snapshot()), "") << r.error;
}

TEST_F(Installation, DeleteFolderRemovesEverythingBelow) {
    fs::create_directories(install / "x/y/z");
    writeFile((install / "x/y/z/f").string(), "f");
    // Removes a folder three levels deep, with a file at the bottom.
    EXPECT_TRUE(deleteFolder((install / "x").string()));
    EXPECT_FALSE(fs::exists(install / "x"));
}

} // namespace
