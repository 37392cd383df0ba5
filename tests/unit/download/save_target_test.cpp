// Where a download may go: the installation and the user's data are refused
// however the path is spelled or linked; names are numbered, never reused.
#include "client/download/save_target.h"
#include "tests/unit/upload/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdlib.h>
#include <fstream>

namespace fs = std::filesystem;
using kv::download::isProtectedTarget;
using kv::download::uniqueTarget;

namespace {

void setPackagedDir(const fs::path& folder) {
#ifdef _WIN32
    _putenv_s("KELVARA_PACKAGED_DIR", folder.string().c_str());
#else
    if (folder.empty())
        ::unsetenv("KELVARA_PACKAGED_DIR");
    else
        ::setenv("KELVARA_PACKAGED_DIR", folder.c_str(), 1);
#endif
}

void touch(const fs::path& path) {
    // Creates missing parents, so nested paths can be touched directly.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "x";
}

// An installation with a library folder, a working folder of its own, and a
// download folder holding links into the installation.
class SaveTarget : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so each test gets a fresh root. The other paths
    // depend on root being declared first.
    fs::path root = upload_test::makeTempFolder("kv-save-target-");
    fs::path install = root / "install";
    fs::path work = root / "work";
    fs::path downloads = root / "Downloads";
    kv::download::ProtectedPlaces places;

    void SetUp() override {
        touch(install / "kelvara");
        touch(install / "updater");
        touch(install / "lib" / "libkvcore.so.1");
        touch(work / "setting.ini");
        touch(downloads / "CV.docx");
        // Computed after the files exist, and shared by each test body.
        places = kv::download::clientPlaces(install, work);
    }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(SaveTarget, TheInstallationAndTheDataAreRefusedHoweverNamed) {
    struct Case {
        fs::path target;
        bool refused;
    };
    // setting.ini.tmp…, upload_history.db and its companions are expected to be refused even
    // though none of them is created. A same-named updater in downloads is expected to pass.
    const Case cases[] = {
        {downloads / "CV.docx", false},
        {downloads / "updater", false}, // the name alone is no program
        {work / "report.docx", false},
        {install / "updater", true},
        {install / "new-name", true},
        {install / "lib" / "libkvcore.so.1", true},
        {install / "lib" / "plugin.so", true},
        {downloads / ".." / "install" / "kelvara", true},
        {work / "setting.ini", true},
        {work / "setting.ini.tmp4242-1", true},
        {work / "upload_history.db", true},
        {work / "upload_history.db-wal", true},
        {work / "upload_history.db.damaged-20261213-101010", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isProtectedTarget(c.target, places), c.refused) << c.target;
}

#ifndef _WIN32 // links need privileges on Windows
TEST_F(SaveTarget, LinksIntoTheInstallationAreRefused) {
    // A directory link, a file link, a hard link and a dangling link. Paths reached through any of
    // the first three must be refused, including a new-name that does not exist yet.
    fs::create_directory_symlink(install, downloads / "programs");
    fs::create_symlink(install / "updater", downloads / "updater-link");
    fs::create_hard_link(install / "kelvara", downloads / "kelvara-copy");
    fs::create_symlink(root / "nowhere", downloads / "dangling");
    EXPECT_TRUE(isProtectedTarget(downloads / "programs" / "updater", places));
    EXPECT_TRUE(isProtectedTarget(downloads / "programs" / "new-name", places));
    EXPECT_TRUE(isProtectedTarget(downloads / "updater-link", places));
    EXPECT_TRUE(isProtectedTarget(downloads / "kelvara-copy", places));
    // A dangling link points at nothing protected, so it is allowed as a target but still blocks
    // its name below.
    EXPECT_FALSE(isProtectedTarget(downloads / "dangling", places));
    // A dangling link is a name in use as well.
    EXPECT_EQ(uniqueTarget(downloads, "dangling"), downloads / "dangling (1)");
}
#endif

TEST_F(SaveTarget, TheLaunchersPackagedFolderIsProtectedToo) {
    const fs::path packaged = root / "opt" / "kelvara";
    touch(packaged / "kelvara");
    // The variable is set only while clientPlaces runs and is cleared straight after. withPackage
    // includes the folder, while places from SetUp, built without the variable, does not.
    setPackagedDir(packaged);
    const auto withPackage = kv::download::clientPlaces(install, work);
    setPackagedDir({});
    EXPECT_TRUE(isProtectedTarget(packaged / "kelvara", withPackage));
    EXPECT_FALSE(isProtectedTarget(packaged / "kelvara", places));
}

TEST_F(SaveTarget, TakenNamesAreNumberedLikeABrowsers) {
    // A free name is returned unchanged. A taken one gets " (n)" before the extension, with n
    // counting up from 1. The third argument lists names already handed out.
    EXPECT_EQ(uniqueTarget(downloads, "cover.pdf"), downloads / "cover.pdf");
    EXPECT_EQ(uniqueTarget(downloads, "CV.docx"), downloads / "CV (1).docx");
    touch(downloads / "CV (1).docx");
    EXPECT_EQ(uniqueTarget(downloads, "CV.docx"), downloads / "CV (2).docx");
    // A name handed out for a download still running counts as taken.
    EXPECT_EQ(uniqueTarget(downloads, "CV.docx", {downloads / "CV (2).docx"}),
              downloads / "CV (3).docx");
    touch(downloads / "updater");
    EXPECT_EQ(uniqueTarget(downloads, "updater"), downloads / "updater (1)");
    touch(downloads / ".profile");
    // A name with no extension, or one that starts with a dot, takes the number at its end.
    EXPECT_EQ(uniqueTarget(downloads, ".profile"), downloads / ".profile (1)");
}

TEST(SafeFileName, OnlyTheLastPartOfASuggestionIsAName) {
    // Only the part after the last "/" or "\" is kept and control characters are removed. ".." and
    // "" become "download", and trailing dots and spaces are dropped.
    const std::pair<std::u16string, fs::path> cases[] = {
        {u"简历 张三.docx", fs::path(u"简历 张三.docx")},
        {u"../../.bashrc", ".bashrc"},
        {u"..\\..\\setting.ini", "setting.ini"},
        {u"a\tb\r\n.doc", "ab.doc"},
        {u"..", "download"},
        {u"", "download"},
        {u"report. . ", "report"},
    };
    for (const auto& [suggested, expected] : cases)
        EXPECT_EQ(kv::download::safeFileName(suggested), expected) << expected;
}

} // namespace
