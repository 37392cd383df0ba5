/*
 * Tests the platform helpers: splitting a command line by Windows quoting rules, the executable's
 * folder, the per-name instance lock, starting a detached process, reading an embedded
 * file-version record and the first hardware address. TempDir gives each test a fresh folder that
 * is removed when it goes out of scope. A detached child writes its findings to a ".tmp" file and
 * renames it, so waitForFile sees only a complete file, which slurp then reads whole.
 */
#include "common/platform/file_version.h"
#include "common/platform/hardware_address.h"
#include "common/platform/instance_lock.h"
#include "common/platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

KV_EMBED_FILE_VERSION(3, 14, 15, 926);

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
#ifdef _WIN32
    // The process id plus a counter names the folder, and the loop repeats because
    // create_directory returns false when the name already exists.
    TempDir() {
        static int made = 0;
        do
            path = fs::temp_directory_path() / ("kv-platform-" + std::to_string(GetCurrentProcessId()) +
                                                "-" + std::to_string(++made));
        while (!fs::create_directory(path));
    }
#else
    TempDir() {
        char tmpl[] = "/tmp/kv-platform-XXXXXX";
        // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder in one step.
        path = mkdtemp(tmpl);
    }
#endif
    ~TempDir() { fs::remove_all(path); }
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls 100 times at 50 ms, so it gives up after about five seconds; an existing but empty file
// does not count.
bool waitForFile(const fs::path& p) {
    for (int i = 0; i < 100; ++i) {
        if (fs::exists(p) && fs::file_size(p) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Backslashes are special only before a quote: an odd run such as a\\\"b leaves half the
// backslashes and a literal quote, while an even run leaves half and lets the quote open or close
// quoting. Quotes in mid-word join the parts, "" inside quotes gives a literal quote, and an empty
// line gives no arguments.
TEST(SplitCommandLine, WindowsRules) {
    using Args = std::vector<std::string>;
    const std::pair<std::string, Args> cases[] = {
        {"/opt/app/updater", {"/opt/app/updater"}},
        {"\"/opt/my app/kelvara\" startup", {"/opt/my app/kelvara", "startup"}},
        {"  a \t b  ", {"a", "b"}},
        {"a\"b c\"d", {"ab cd"}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"(a\\"b c")", {R"(a\b c)"}},
        {R"(C:\dir\file)", {R"(C:\dir\file)"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"", {}},
    };
    for (const auto& [line, args] : cases)
        EXPECT_EQ(kv::splitCommandLine(line), args) << line;
}

TEST(ExecutableFolder, EndsWithSeparatorAndHoldsTheProgram) {
    const std::string folder = kv::executableFolder();
    ASSERT_FALSE(folder.empty());
#ifdef _WIN32
    EXPECT_EQ(folder.back(), '\\');
#else
    EXPECT_EQ(folder.back(), '/');
#endif
    // rfind with position 0 returns 0 only when the program's path starts with the folder.
    EXPECT_EQ(kv::executablePath().rfind(folder, 0), 0u);
    EXPECT_TRUE(fs::exists(kv::executablePath()));
}

#ifdef _WIN32
// The named mutex is the system's: a second holder is refused in any process,
// this one included, until the first closes it.
TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
    {
        kv::InstanceLock first("moravin information technology test");
        ASSERT_TRUE(first.acquired());
        EXPECT_EQ(first.path(), "moravin information technology test");
        kv::InstanceLock second("moravin information technology test");
        EXPECT_FALSE(second.acquired());
        kv::InstanceLock other("moravin information technology test updater");
        EXPECT_TRUE(other.acquired());
    }
    kv::InstanceLock again("moravin information technology test");
    EXPECT_TRUE(again.acquired());
}
#else
// With XDG_RUNTIME_DIR set, the lock file lives there, with blanks turned into underscores and
// ".lock" appended; without it, the file goes to /tmp with the user id appended.
TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
    TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    {
        kv::InstanceLock first("moravin information technology test");
        ASSERT_TRUE(first.acquired());
        EXPECT_EQ(first.path(), (dir.path / "moravin_information_technology_test.lock").string());
        // A second process is refused while the first holds the lock.
        const pid_t child = fork();
        if (child == 0) {
            kv::InstanceLock second("moravin information technology test");
            // The child reports through its exit status (0 when refused), and _exit skips the
            // atexit handlers and static destructors the forked copy of the test program would
            // otherwise run.
            _exit(second.acquired() ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        kv::InstanceLock other("another name");
        EXPECT_TRUE(other.acquired());
    }
    // Once the scope has released the first lock, the same name can be taken again.
    kv::InstanceLock again("moravin information technology test");
    EXPECT_TRUE(again.acquired());
    unsetenv("XDG_RUNTIME_DIR");
    kv::InstanceLock shared("kv platform test");
    EXPECT_EQ(shared.path(), "/tmp/kv_platform_test-" + std::to_string(getuid()) + ".lock");
    EXPECT_TRUE(shared.acquired());
}
#endif

#ifdef _WIN32
// The command line goes to the system as given: a quoted program path, the
// caller's environment and working directory.
TEST(StartDetached, CallersDirectoryEnvironmentAndQuotedPath) {
    // Running cd with no arguments prints cmd's current folder. The test moves into the folder
    // whose name holds a blank before starting the child and moves back right after, so the
    // child's folder can only be the inherited one.
    TempDir dir;
    const fs::path folder = dir.path / "with blank";
    fs::create_directories(folder);
    char system[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryA(system, sizeof system);
    const std::string shell = std::string(system, n) + "\\cmd.exe";
    const fs::path cwd = fs::current_path();
    fs::current_path(folder);
    SetEnvironmentVariableA("KV_MARK", "inherited");
    ASSERT_TRUE(kv::startDetached("\"" + shell +
                                  "\" /c \"cd> out.tmp && echo %KV_MARK%>> out.tmp && move out.tmp out.txt\""));
    fs::current_path(cwd);
    const fs::path out = folder / "out.txt";
    ASSERT_TRUE(waitForFile(out));
    std::istringstream lines(slurp(out));
    std::string pwd, mark;
    std::getline(lines, pwd);
    std::getline(lines, mark);
    // cmd ends its lines with CR LF and keeps the blank before a redirection.
    for (std::string* line : {&pwd, &mark})
        while (!line->empty() && (line->back() == '\r' || line->back() == ' '))
            line->pop_back();
    EXPECT_TRUE(fs::equivalent(fs::path(pwd), folder)) << pwd;
    EXPECT_EQ(mark, "inherited");
}
#else
// The script sits in a folder whose name holds a blank, so the quoted path must reach the system
// as one word. It records its argument count and first argument, its working folder, its session
// id and KV_MARK.
TEST(StartDetached, NewSessionWithCallersDirectoryAndQuotedPath) {
    TempDir dir;
    const fs::path folder = dir.path / "with blank";
    fs::create_directories(folder);
    const fs::path script = folder / "record.sh";
    const fs::path out = dir.path / "out.txt";
    {
        std::ofstream s(script);
        s << "#!/bin/sh\n{ echo \"$#:$1\"; pwd; ps -o sid= -p $$; echo \"$KV_MARK\"; } > '"
          << out.string() << ".tmp'; mv '" << out.string() << ".tmp' '" << out.string() << "'\n";
    }
    // The script is executed directly through its #! line, so its owner needs execute permission.
    fs::permissions(script, fs::perms::owner_all);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path);
    setenv("KV_MARK", "inherited", 1);
    ASSERT_TRUE(kv::startDetached("\"" + script.string() + "\" startup"));
    fs::current_path(cwd);
    ASSERT_TRUE(waitForFile(out));
    std::istringstream lines(slurp(out));
    std::string args, pwd, sid, mark;
    std::getline(lines, args);
    std::getline(lines, pwd);
    std::getline(lines, sid);
    std::getline(lines, mark);
    // "1:startup" shows that the quoted path was not split and that exactly one argument followed
    // it.
    EXPECT_EQ(args, "1:startup");
    EXPECT_EQ(fs::path(pwd), dir.path);
    EXPECT_NE(std::stol(sid), static_cast<long>(getsid(0))); // a session of its own
    EXPECT_EQ(mark, "inherited");
}
#endif

// Both a program that does not exist and an empty command line are reported as failure.
TEST(StartDetached, MissingProgramFails) {
    EXPECT_FALSE(kv::startDetached("/nonexistent/updater"));
    EXPECT_FALSE(kv::startDetached(""));
}

TEST(FileVersion, ReadsTheRecordEmbeddedInThisProgram) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the version is the program's version resource, which the system "
                    "reads; windows_version_test carries one";
#endif
    const auto version = kv::readFileVersionRecord(kv::executablePath());
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(*version, (kv::FileVersion{3, 14, 15, 926}));
}

TEST(FileVersion, ReadsAWindowsStyleResourceAndRejectsLookalikes) {
#ifdef _WIN32
    GTEST_SKIP() << "a bare record outside a resource is no version to the system; "
                    "windows_version_test checks that";
#endif
    // The real record follows junk and, in operand.exe, a lookalike first match, so the reader
    // must reject that match and go on to the genuine record.
    TempDir dir;
    const kv::FixedFileInfo record = kv::makeFixedFileInfo(2, 1, 0, 7);
    auto write = [&](const fs::path& p, std::size_t padding, bool bogusFirst) {
        std::ofstream f(p, std::ios::binary);
        std::string junk(padding, 'x');
        f << junk;
        if (bogusFirst) { // the signature as a code operand: not followed by version 1.0
            const unsigned char sig[] = {0xBD, 0x04, 0xEF, 0xFE, 0x90, 0x90, 0x90, 0x90};
            f.write(reinterpret_cast<const char*>(sig), sizeof sig);
        }
        f.write(reinterpret_cast<const char*>(&record), sizeof record);
    };
    write(dir.path / "plain.exe", 4096, false);
    write(dir.path / "operand.exe", (1 << 20) - 4, true); // record straddles a read chunk
    EXPECT_EQ(kv::readFileVersionRecord((dir.path / "plain.exe").string()),
              (kv::FileVersion{2, 1, 0, 7}));
    EXPECT_EQ(kv::readFileVersionRecord((dir.path / "operand.exe").string()),
              (kv::FileVersion{2, 1, 0, 7}));
    // A file without any record and a file that does not exist both yield an empty result.
    std::ofstream(dir.path / "none.exe") << "no record here";
    EXPECT_FALSE(kv::readFileVersionRecord((dir.path / "none.exe").string()));
    EXPECT_FALSE(kv::readFileVersionRecord((dir.path / "missing.exe").string()));
}

TEST(HardwareAddress, LinkDumpAgreesWithTheInterfaceList) {
    // The link dump and the interface list are two separate ways of finding the address, and they
    // must pick the same adapter.
    EXPECT_EQ(kv::firstHardwareAddress(), kv::firstHardwareAddressFromInterfaceList());
}

TEST(HardwareAddress, NeverLoopback) {
    // The machine may have no adapter at all; when it has one, it is not 00:..:00.
    const auto address = kv::firstHardwareAddress();
    if (address) {
        bool allZero = true;
        // Every byte is checked, and any nonzero byte ends allZero.
        for (unsigned char b : *address)
            allZero = allZero && b == 0;
        EXPECT_FALSE(allZero);
    }
}

} // namespace
