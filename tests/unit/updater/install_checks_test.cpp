// The installation's checks on real folders: whatever is wrong with a package
// or the removal list is found before the first file is replaced (the user's
// own files above all, and the client's version), and a sound package
// installs whatever names it uses, with the permission bits the creation mask
// allows.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include "tests/support/child_process.h"
#include "tests/unit/updater/install_sandbox.h"
#include "tests/support/zip_writer.h"
#include "updater/core/installation.h"
#include "updater/core/crash_safe_install.h"
#include "client/settings/temporary_name.h"
#include "common/platform/file_version.h"
#include "common/platform/process.h"

namespace fs = std::filesystem;
using namespace kv::updater;
using kv::test::changes;
using kv::test::InstallSandbox;
using kv::test::readFile;
using kv::test::writeFile;
using kv::test::ZipEntry;

namespace {

// Builds a sandbox name for the running test by joining suite and test names with a dash.
// Parameterised tests carry slashes in both names, and InstallSandbox turns those into dashes, so
// every case gets a folder of its own.
std::string testName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "-" + info->name();
}

// Reads the bits through symlink_status, so a link reports its own bits and not its target's; the
// mask keeps only the permission bits. Its only caller is inside the non-Windows block, so the
// attribute keeps Windows builds from warning.
[[maybe_unused]] unsigned bitsOf(const fs::path& path) {
    return static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::mask);
}

// Lists only the folder's top level, without recursing; a set compares without regard to the order
// the iterator yields.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// A package fault that must fail the whole installation. Its entries come after two sound ones,
// why must occur in the error text, and arrange may prepare the disk before the package and the
// first snapshot are made.
struct RefusedCase {
    const char* title;
    std::vector<ZipEntry> entries;
    const char* why; // a part of the error text
    // Empty by default; the test checks it before calling, so cases without disk preparation leave
    // it out.
    std::function<void(const InstallSandbox&)> arrange = {};
};

class RefusedBeforeReplacing : public ::testing::TestWithParam<RefusedCase> {};

// Every package here replaces the old "b.dll" and "kelvara" first, in archive
// order and in name order, so an installation that replaced files before it
// met the fault would leave them new.
TEST_P(RefusedBeforeReplacing, LeavesEverythingAsItWas) {
    const RefusedCase& c = GetParam();
    InstallSandbox box(testName());
    writeFile((box.install / "b.dll").string(), "old b");
    // Runs before the snapshot, so whatever it creates counts as the starting state and is not
    // reported as a change.
    if (c.arrange)
        c.arrange(box);
    // These two sound entries replace existing files and come before the faulty ones, so an
    // installer that wrote as it read would already have changed them when it met the fault.
    std::vector<ZipEntry> entries{ZipEntry::file("b.dll", "new b"),
                                  ZipEntry::file("kelvara", "new client", true)};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    box.putPackage(entries);
    // Taken after the package is written, so the package belongs to the starting state and must
    // still be there afterwards.
    const auto before = box.snapshot();
    // readme.txt is listed for removal; had the removals run, the comparison below would report it
    // as removed.
    const InstallResult r = installPackage(box.folder(), {"readme.txt"});
    EXPECT_EQ(r.problem, InstallProblem::Failed) << c.title;
    // The error must name the reason the case expects, not merely report some failure.
    EXPECT_NE(r.error.find(c.why), std::string::npos) << c.title << ": " << r.error;
    // Nothing replaced, created or removed; the package stays; no staging left.
    EXPECT_EQ(changes(before, box.snapshot()), "") << c.title << ": " << r.error;
}

// Twenty parts of 200 bytes each, every one inside the 255-byte name limit, so only the length of
// the whole path can trip the check. The result is 4 + 20 × 201 + 5 = 4029 bytes before the
// installation folder is put in front.
std::string overlongPath() {
    std::string path = "zzz/";
    for (int i = 0; i < 20; ++i)
        path += std::string(200, 'p') + "/";
    return path + "f.txt";
}

std::vector<RefusedCase> faults() {
    // The cases fall into entries that clash with each other, entries that clash with what is on
    // disk, reserved names (the staging folder, the package), names Windows reads differently,
    // length limits and sizes that do not match the data. For example, (1ull << 50) + 5 declares
    // more than a pebibyte, so the free-space check fails before anything is written. Eight
    // mebibytes of zeros (8 << 20 = 8388608 bytes) declared as 4096 must be stopped once more than
    // 4096 bytes arrive. Three bytes declared as 10 must fail as well.
    std::vector<RefusedCase> cases{
        RefusedCase{"a file and a folder of one name",
                    {ZipEntry::file("lib", "file"), ZipEntry::file("lib/x.so", "x")},
                    "as a file and as a folder"},
        RefusedCase{"a folder entry and a file of its name",
                    {ZipEntry::directory("lib/"), ZipEntry::file("lib", "file")},
                    "as a file and as a folder"},
        RefusedCase{"one name twice",
                    {ZipEntry::file("c.txt", "1"), ZipEntry::file("c.txt", "2")},
                    "twice"},
        RefusedCase{"a file on disk where a folder goes",
                    {ZipEntry::file("data/x.so", "x")},
                    "it is a file",
                    [](const InstallSandbox& b) { writeFile((b.install / "data").string(), "d"); }},
        RefusedCase{
            "a folder on disk where a file goes",
            {ZipEntry::file("plugins", "x")},
            "cannot replace folder",
            [](const InstallSandbox& b) { fs::create_directories(b.install / "plugins/inner"); }},
        RefusedCase{
            "the staging folder's name", {ZipEntry::file(".kv-staging/n0", "x")}, ".kv-staging"},
        RefusedCase{"the staging folder's name as Windows reads it",
                    {ZipEntry::windowsFile(".KV-Staging.\\n0", "x")},
                    ".kv-staging"},
        RefusedCase{"the package file's name", {ZipEntry::file("Update.zip", "x")}, "update.zip"},
        RefusedCase{"a part that Windows reads as another name",
                    {ZipEntry::windowsFile("sub\\...\\x.txt", "x")},
                    "names no file"},
        RefusedCase{"a name longer than the file system allows",
                    {ZipEntry::file(std::string(256, 'n'), "x")},
                    "longer than the 255 bytes"},
        RefusedCase{"a path longer than the system allows",
                    {ZipEntry::file(overlongPath(), "x")},
                    "path is longer than"},
        RefusedCase{"sizes beyond the free space",
                    {ZipEntry::file("huge.bin", "hello").declaring((1ull << 50) + 5)},
                    "not enough free space"},
        RefusedCase{"more data than declared",
                    {ZipEntry::zeros("big.bin", 8 << 20).declaring(4096)},
                    "more than the 4096 bytes it declares"},
        RefusedCase{
            "less data than declared", {ZipEntry::file("short.bin", "abc").declaring(10)}, "size"}};
#ifndef _WIN32 // making a link takes a privilege on Windows
    // Turns plugins into a link to the outside folder, so writing plugins/x.so through it would
    // land outside the installation.
    cases.push_back(RefusedCase{"a link on disk where a folder goes",
                                {ZipEntry::file("plugins/x.so", "x")},
                                "it is a link",
                                [](const InstallSandbox& b) {
                                    fs::create_directory_symlink(b.outside, b.install / "plugins");
                                }});
#endif
    return cases;
}

// gtest parameter names may hold only letters, digits and underscores, so every other character of
// the title becomes '_'. For example, "one name twice" becomes "one_name_twice". Titles must
// therefore stay distinct after this change.
INSTANTIATE_TEST_SUITE_P(Faults, RefusedBeforeReplacing, ::testing::ValuesIn(faults()),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             std::string name;
                             for (const char* p = info.param.title; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

#ifndef _WIN32 // a file size limit needs a forked child with its own limits
// A lying entry is stopped while it is written: with a file size limit far
// below what the entry inflates to, the installation refuses it, rather than
// the system stopping the process when the file reaches the limit.
TEST(OversizedEntry, StopsAtItsDeclaredSize) {
    InstallSandbox box(testName());
    // 256 MiB of zeros (268435456 bytes) declared as 4096 bytes; zeros compress well, so the
    // archive itself stays small.
    box.putPackage({ZipEntry::file("kelvara", "new client"),
                    ZipEntry::zeros("big.bin", 256 << 20).declaring(4096)});
    const auto before = box.snapshot();
    std::string error;
    // The file size limit is set in a forked child so the test process keeps its own limits. The
    // lambda returns 0 only when unzipping failed with the declared-size text, and the child exits
    // with that value.
    const int status = kv::test::runInChild([&] {
        // Sets both the soft and the hard limit to 1 MiB (1048576 bytes). A write past
        // RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default, so a writer that kept
        // going would be killed instead of exiting.
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const UnzipResult r = unzipPackage(box.package(), box.folder());
        return !r.ok && r.error.find("more than the 4096 bytes") != std::string::npos ? 0 : 1;
    });
    // Tells a clean refusal apart from the child being ended by the size-limit signal.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Compared in the parent after the child has ended, so files the child wrote or left behind
    // show here.
    EXPECT_EQ(changes(before, box.snapshot()), "");
}
#endif

// Names that an installation writing beside its targets would have used for
// itself, or made too long, install like any other.
TEST(SoundPackage, InstallsWhateverNamesItUses) {
    InstallSandbox box(testName());
#ifdef _WIN32
    // A whole path stops at MAX_PATH there, so the long names are shorter.
    const std::string name245(100, 'a');
    const std::string name255(120, 'b');
#else
    // 245 bytes plus a ten-byte suffix like ".kv-update" is exactly 255, and a 255-byte name
    // leaves no room for any suffix. Both must still install under their own names.
    const std::string name245(245, 'a');
    const std::string name255(255, 'b');
#endif
    // Some names look like what an installer might use for its own temporary, staging, backup or
    // journal files; each must be taken as a plain package file.
    const std::vector<std::pair<std::string, std::string>> files{
        {"kelvara", "new client"},
        {".kelvara.kv-update", "not the client"},
        {"..kelvara.kv-update.kv-update", "nor this"},
        {name245, "245"},
        {"long/" + name255, "255"},
        {"n0", "looks staged"},
        {"b0", "looks like a backup"},
        {"journal", "looks like a journal"}};
    std::vector<ZipEntry> entries;
    for (const auto& [name, data] : files)
        entries.push_back(ZipEntry::file(name, data, true));
    box.putPackage(entries);
    // Calls unzipPackage rather than installPackage, so no removals run and the package stays in
    // the folder.
    const UnzipResult r = unzipPackage(box.package(), box.folder());
    ASSERT_TRUE(r.ok) << r.error;
    for (const auto& [name, data] : files)
        EXPECT_EQ(readFile((box.install / name).string()), data) << name;
    // readme.txt is untouched, update.zip stays because only extraction ran, and long is the
    // folder holding the 255-byte name. The client name is among the files, so it is added by the
    // loop.
    std::set<std::string> expected{"readme.txt", "update.zip", "long"};
    for (const auto& [name, data] : files)
        if (name.find('/') == std::string::npos)
            expected.insert(name);
    // Any leftover staging folder, backup or temporary file would appear as an extra name and fail
    // the comparison.
    EXPECT_EQ(namesIn(box.install), expected); // nothing staged is left over
    EXPECT_EQ(namesIn(box.install / "long"), std::set<std::string>{name255});
}

#ifndef _WIN32 // permission bits and the creation mask
// New files and folders get the package's bits less the creation mask;
// replaced files keep the bits they had.
TEST(SoundPackage, NewFilesTakeTheCreationMask) {
    InstallSandbox box(testName());
    // 0600 differs from what a new file would get (0777 less 027 is 0750), so a replaced file that
    // took the package's bits would show.
    fs::permissions(box.install / "readme.txt", fs::perms(0600));
    box.putPackage({ZipEntry::file("tool", "t").withMode(0777),
                    ZipEntry::file("data.txt", "d").withMode(0666),
                    ZipEntry::windowsFile("win.txt", "w"),
                    ZipEntry::file("newdir/inner.txt", "i").withMode(0644),
                    ZipEntry::file("kelvara", "new client").withMode(0777),
                    ZipEntry::file("readme.txt", "new readme").withMode(0777)});
    // The creation mask belongs to the whole process, so it is changed only around this one call
    // and restored at once, leaving other tests with theirs.
    const mode_t old = ::umask(027);
    const UnzipResult r = unzipPackage(box.package(), box.folder());
    ::umask(old);
    ASSERT_TRUE(r.ok) << r.error;
    // Worked case: the package's 0777 less the mask 027 gives 0750; the next line is 0666 less
    // 027, which gives 0640.
    EXPECT_EQ(bitsOf(box.install / "tool"), 0750u);
    EXPECT_EQ(bitsOf(box.install / "data.txt"), 0640u);
    EXPECT_EQ(bitsOf(box.install / "win.txt"), 0640u); // Windows records none: read-write
    // The folder is created for the entry below it, with no bits of its own in the package, and
    // still ends up 0750 under the mask.
    EXPECT_EQ(bitsOf(box.install / "newdir"), 0750u);
    EXPECT_EQ(bitsOf(box.install / "newdir/inner.txt"), 0640u);
    // The client existed with 0755, so it keeps those bits even though its entry records 0777.
    EXPECT_EQ(bitsOf(box.install / "kelvara"), 0755u);
    EXPECT_EQ(bitsOf(box.install / "readme.txt"), 0600u);
    EXPECT_EQ(readFile((box.install / "readme.txt").string()), "new readme");
}
#endif

// The user's own files beside the programs, and anything outside the folder,
// whichever way a name reaches them: a package entry or a listed name that
// does is refused with the whole update, before anything is written.
struct UserDataCase {
    // Also used for the gtest case name through caseName and printed by PrintTo.
    const char* title;
    std::vector<ZipEntry> entries;     // added to a sound package
    std::vector<std::string> removals; // added to a sound removal list
};

// gtest finds this overload and prints a failing case by its title instead of as raw bytes.
void PrintTo(const UserDataCase& c, std::ostream* os) {
    *os << c.title;
}

class UserDataRefused : public ::testing::TestWithParam<UserDataCase> {};

// Taken from the settings code's own naming function, so the case follows whatever name that code
// produces.
const std::string kSettingsTemporary = kv::settings::temporaryName("setting.ini", 4242, 1);
// A history file name with a suffix appended; like the others, the update must leave it alone.
const std::string kDamagedHistory = "upload_history.db.damaged-20240501-101010";

TEST_P(UserDataRefused, ChangesNothingAndKeepsThePackage) {
    const UserDataCase& c = GetParam();
    InstallSandbox box(testName());
    // These user files exist before the snapshot, so any removal or overwrite of them is reported.
    for (const std::string& name :
         {std::string("setting.ini"), std::string("upload_history.db"),
          std::string("upload_history.db-wal"), std::string("upload_history.db-shm"),
          std::string("upload_history.db-journal"), kDamagedHistory, kSettingsTemporary})
        writeFile((box.install / name).string(), "the user's " + name);
    // obsolete.dll is on the sound removal list, so a removal that ran before the refusal would
    // show.
    writeFile((box.install / "obsolete.dll").string(), "obsolete");
    // sub exists so the routes through "sub/.." and "sub\\..\\" have a real folder to pass
    // through.
    fs::create_directories(box.install / "sub");
#ifndef _WIN32 // making a link takes a privilege on Windows
    // linked leads to the outside folder for the case that reaches a file through it; that case is
    // added only where this link is made.
    fs::create_directory_symlink(box.outside, box.install / "linked");
#endif
    std::vector<ZipEntry> entries{ZipEntry::file("kelvara", "new client", true),
                                  ZipEntry::file("b.dll", "new b")};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    std::vector<std::string> removals{"obsolete.dll", "readme.txt"};
    removals.insert(removals.end(), c.removals.begin(), c.removals.end());
    box.putPackage(entries);
    const auto before = box.snapshot();
    // The sound package and list together would install cleanly, so the refusal can only come from
    // the case's additions.
    const InstallResult r = installPackage(box.folder(), removals);
    // UserData, not Failed: the caller must be able to tell a refused user file apart from a
    // broken package.
    EXPECT_EQ(r.problem, InstallProblem::UserData) << c.title << ": " << r.error;
    EXPECT_FALSE(r.error.empty()) << c.title;
    // No change at all, so the package is still in place as well.
    EXPECT_EQ(changes(before, box.snapshot()), "") << c.title << ": " << r.error;
}

std::vector<UserDataCase> userDataCases() {
    const std::string outsideFile = (fs::temp_directory_path() / "kv-outside.txt").string();
    // Listed names reach the settings or history through capitals, dot parts, Windows separators,
    // a trailing dot, a stream suffix, a short name or a part of three dots. Other names leave the
    // folder, name the folder itself, or name the staging folder. The last group reaches the same
    // targets as package entries instead of removals.
    std::vector<UserDataCase> cases{
        {"settings listed", {}, {"setting.ini"}},
        {"settings listed in capitals", {}, {"SETTING.INI"}},
        {"settings listed through dot parts", {}, {"./sub/../Setting.Ini"}},
        {"settings listed with Windows separators", {}, {"sub\\..\\setting.ini"}},
        {"settings listed with a trailing dot", {}, {"setting.ini."}},
        {"settings listed as a stream", {}, {"setting.ini::$DATA"}},
        {"settings listed by a short name", {}, {"SETTIN~1.INI"}},
        {"settings listed through a part of dots", {}, {"sub/.../setting.ini"}},
        {"history listed", {}, {"upload_history.db"}},
        {"history log listed", {}, {"Upload_History.DB-WAL"}},
        {"history shared memory listed", {}, {"upload_history.db-shm"}},
        {"history journal listed", {}, {"upload_history.db-journal"}},
        {"damaged history listed", {}, {kDamagedHistory}},
        {"settings temporary listed", {}, {kSettingsTemporary}},
        {"the folder's parent listed", {}, {".."}},
        {"a file outside listed", {}, {"../outside/precious.txt"}},
        {"climbing out part-way listed", {}, {"a/../../outside"}},
        {"an absolute name listed", {}, {outsideFile}},
        {"a name from the root listed", {}, {"\\tmp"}},
        {"a drive letter listed", {}, {"C:\\x"}},
        {"a relative drive letter listed", {}, {"c:x"}},
        {"Windows dot-dot listed", {}, {"..\\outside"}},
        {"the folder itself listed", {}, {"."}},
        {"the folder itself with a slash listed", {}, {"./"}},
        {"the folder itself through a part listed", {}, {"sub/.."}},
        {"the staging folder listed", {}, {".kv-staging"}},
        {"the staging folder in capitals listed", {}, {".KV-Staging/journal"}},
        {"settings installed", {ZipEntry::file("setting.ini", "[server]")}, {}},
        {"settings installed in capitals", {ZipEntry::file("SETTING.INI", "[server]")}, {}},
        {"settings installed through dot parts",
         {ZipEntry::windowsFile(".\\Setting.ini", "[server]")},
         {}},
        {"settings installed below its name", {ZipEntry::file("setting.ini/x", "x")}, {}},
        {"history log installed", {ZipEntry::file("upload_history.db-wal", "w")}, {}},
        {"history journal as a folder", {ZipEntry::directory("upload_history.db-journal/")}, {}},
        {"damaged history installed", {ZipEntry::file(kDamagedHistory, "d")}, {}},
        {"settings temporary installed", {ZipEntry::file(kSettingsTemporary, "t")}, {}},
        {"a file outside installed", {ZipEntry::file("../outside/precious.txt", "x")}, {}},
        {"an absolute name installed", {ZipEntry::file(outsideFile, "x")}, {}},
        {"a drive letter installed", {ZipEntry::windowsFile("C:\\Windows\\x.dll", "x")}, {}},
        {"Windows dot-dot installed", {ZipEntry::windowsFile("sub\\..\\..\\x.txt", "x")}, {}},
    };
#ifndef _WIN32
    // Added only here, since the link it goes through is created only outside Windows.
    cases.push_back({"a name through a link listed", {}, {"linked/precious.txt"}});
#endif
    return cases;
}

// The same mapping as the Faults suite's namer: each non-alphanumeric character becomes '_'. gtest
// refuses two cases with one name, so titles must still differ afterwards.
std::string caseName(const char* title) {
    std::string name;
    for (const char* p = title; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Names, UserDataRefused, ::testing::ValuesIn(userDataCases()),
                         [](const ::testing::TestParamInfo<UserDataCase>& info) {
                             return caseName(info.param.title);
                         });

// The user's files stay through a sound update that lists its own names.
TEST(UserData, SurvivesAnUpdate) {
    InstallSandbox box(testName());
    // The CRLF content is compared byte for byte, so any rewrite of the file, even one that keeps
    // its meaning, would fail.
    writeFile((box.install / "setting.ini").string(), "[server]\r\nhost=h\r\n");
    writeFile((box.install / "upload_history.db").string(), "history");
    // Begins with the settings name but is a different file; it is listed and must go, so the
    // protection covers only the exact user file names.
    writeFile((box.install / "setting.ini.bak").string(), "old settings copy");
    // A template whose name resembles the settings file; it is not a user file, so it installs.
    box.putPackage({ZipEntry::file("kelvara", "new client"),
                    ZipEntry::file("settings-template.ini", "[server]")});
    // The install removes setting.ini.bak and readme.txt while setting.ini and upload_history.db
    // stay.
    const InstallResult r = installPackage(box.folder(), {"setting.ini.bak", "readme.txt"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(readFile((box.install / "setting.ini").string()), "[server]\r\nhost=h\r\n");
    EXPECT_EQ(readFile((box.install / "upload_history.db").string()), "history");
    EXPECT_FALSE(fs::exists(box.install / "setting.ini.bak"));
}

// A client whose version record the reader finds: on Windows a program with a
// version resource built beside this test, elsewhere the record embedded at a
// 4-byte aligned offset as the client's build embeds it.
const kv::FileVersion kPackagedVersion{2, 1, 0, 7};

std::string versionedClient() {
#ifdef _WIN32
    return readFile(kv::executableFolder() + "kv_versioned_client.exe");
#else
    const kv::FixedFileInfo record = kv::makeFixedFileInfo(
        kPackagedVersion.major, kPackagedVersion.minor, kPackagedVersion.release,
        kPackagedVersion.build);
    std::string bytes = "\x7f" "ELF client code";
    // 4096 is a multiple of 4, so the record that follows begins at a 4-byte aligned offset.
    bytes.resize(4096, '\x90');
    // Appends the record's bytes exactly as laid out in memory on this machine.
    bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
    bytes.append(100, '\0');
    return bytes;
#endif
}

// Versioned uses versionedClient's bytes, WithoutRecord uses the plain text "no record", and
// Missing leaves the client out of the package.
enum class Client { Versioned, WithoutRecord, Missing };

struct VersionCase {
    const char* title;
    Client client;
    InstallChecks checks;
    InstallProblem expected;
    // std::string::find("") returns 0, so a case without expected text always passes the
    // error-text check.
    const char* why = ""; // a part of the error text
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.title;
}

class ClientChecks : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ClientChecks, DecideBeforeAnythingIsReplaced) {
    const VersionCase& c = GetParam();
    InstallSandbox box(testName());
    std::vector<ZipEntry> entries{ZipEntry::file("readme.txt", "new readme"),
                                  ZipEntry::file("lib/new.so", "new so")};
    std::string client;
    // With Missing the package holds no client at all, which only the promised-version check
    // treats as a fault.
    if (c.client != Client::Missing) {
        client = c.client == Client::Versioned ? versionedClient() : std::string("no record");
        // Stops the case if no client bytes were obtained, since an empty client would not test
        // the version reader.
        ASSERT_FALSE(client.empty());
        entries.push_back(ZipEntry::file(kClientFileName, client, true));
    }
    box.putPackage(entries);
    const auto before = box.snapshot();
    // readme.txt is listed so a successful case can prove that the removals ran.
    const InstallResult r = installPackage(box.folder(), {"readme.txt"}, c.checks);
    EXPECT_EQ(r.problem, c.expected) << c.title << ": " << r.error;
    EXPECT_NE(r.error.find(c.why), std::string::npos) << c.title << ": " << r.error;
    // Any refusal must come before the first write, so the folder must equal the starting state,
    // package included.
    if (c.expected != InstallProblem::None) {
        EXPECT_EQ(changes(before, box.snapshot()), "") << c.title;
        return;
    }
    // On success the listed readme is gone, the new file is in place, the client matches the
    // packaged bytes, and neither the package nor the staging folder remains.
    EXPECT_FALSE(fs::exists(box.install / "readme.txt"));
    EXPECT_EQ(readFile((box.install / "lib/new.so").string()), "new so");
    if (c.client != Client::Missing) {
        EXPECT_EQ(readFile((box.install / kClientFileName).string()), client);
    }
    EXPECT_FALSE(fs::exists(box.package()));
    EXPECT_FALSE(box.hasStaging());
}

// The first argument is the version the packaged client must carry; the second is the installed
// version it must not fall below. An empty optional skips that check.
InstallChecks checks(std::optional<kv::FileVersion> client,
                     std::optional<kv::FileVersion> installed) {
    return {client, installed};
}

constexpr kv::FileVersion v(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return {a, b, c, d};
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ClientChecks,
    ::testing::Values(
        VersionCase{"the promised version", Client::Versioned, checks(v(2, 1, 0, 7), {}),
                    InstallProblem::None},
        VersionCase{"another version", Client::Versioned, checks(v(2, 1, 0, 8), {}),
                    InstallProblem::ClientVersion, "version 2.1.0.7, not 2.1.0.8"},
        VersionCase{"no client", Client::Missing, checks(v(2, 1, 0, 7), {}),
                    InstallProblem::ClientVersion, "holds no"},
        VersionCase{"a client without a record", Client::WithoutRecord,
                    checks(v(2, 1, 0, 7), {}), InstallProblem::ClientVersion,
                    "no version record"},
        VersionCase{"newer than installed", Client::Versioned, checks({}, v(2, 1, 0, 6)),
                    InstallProblem::None},
        VersionCase{"the installed version again", Client::Versioned, checks({}, v(2, 1, 0, 7)),
                    InstallProblem::None},
        VersionCase{"older than installed", Client::Versioned, checks({}, v(2, 2, 0, 0)),
                    InstallProblem::OlderClient, "2.1.0.7"},
        VersionCase{"older in the build number", Client::Versioned, checks({}, v(2, 1, 0, 8)),
                    InstallProblem::OlderClient, "2.1.0.8"},
        VersionCase{"promised and newer", Client::Versioned,
                    checks(v(2, 1, 0, 7), v(1, 9, 0, 0)), InstallProblem::None},
        VersionCase{"promised but older", Client::Versioned,
                    checks(v(2, 1, 0, 7), v(3, 0, 0, 0)), InstallProblem::OlderClient},
        VersionCase{"no record, installed version given", Client::WithoutRecord,
                    checks({}, v(2, 0, 0, 0)), InstallProblem::ClientVersion,
                    "no version record"},
        VersionCase{"no client, installed version given", Client::Missing,
                    checks({}, v(2, 0, 0, 0)), InstallProblem::None},
        VersionCase{"nothing to check", Client::WithoutRecord, checks({}, {}),
                    InstallProblem::None}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return caseName(info.param.title); });

} // namespace
