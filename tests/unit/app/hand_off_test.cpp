#include "client/app/hand_off.h"
#include "common/platform/process.h"
#include "common/text/ansi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

// The update program's file as each system names it.
#ifdef _WIN32
const std::string kProgram = "updater.exe";
#else
const std::string kProgram = "updater";
#endif

// A folder as the client's own folder is given: in the 8-bit code page (GBK
// under code page 936) with its trailing separator. Nothing when the code page
// cannot name it.
std::optional<std::string> clientFolder(const fs::path& dir) {
#ifdef _WIN32
    const std::string ansi = kv::wideToAnsi(dir.u16string());
    if (kv::ansiToWide(ansi) != dir.u16string())
        return std::nullopt;
    return ansi + "\\";
#else
    return dir.string() + "/";
#endif
}

struct TempFolder {
    fs::path path;
    explicit TempFolder(const fs::path& name) {
        std::random_device random;
        do
            path = fs::temp_directory_path() / ("kv-handoff-" + std::to_string(random())) / name;
        while (fs::exists(path.parent_path()));
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path.parent_path()); }
};

struct HandOffCase {
    std::vector<std::string> args;
    bool updaterPresent;
    bool handsOff;
};

class HandOff : public testing::TestWithParam<HandOffCase> {};

TEST_P(HandOff, OnlyAnExactFirstStartupKeepsTheClient) {
    const HandOffCase& c = GetParam();
    std::vector<std::string> asked;
    const auto target = kv::app::handOffTarget(c.args, "/opt/kv dir/", [&](const std::string& p) {
        asked.push_back(p);
        return c.updaterPresent;
    });
    EXPECT_EQ(target.has_value(), c.handsOff);
    if (target) {
        EXPECT_EQ(*target, "/opt/kv dir/" + kProgram);
    }
    // "startup" decides without looking for the update program at all.
    const bool startup = !c.args.empty() && c.args.front() == "startup";
    EXPECT_EQ(asked.empty(), startup);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandOff,
    testing::Values(HandOffCase{{"startup"}, true, false}, HandOffCase{{"startup"}, false, false},
                    HandOffCase{{"startup", "more"}, true, false}, HandOffCase{{}, true, true},
                    HandOffCase{{}, false, false}, HandOffCase{{"Startup"}, true, true},
                    HandOffCase{{"STARTUP"}, true, true}, HandOffCase{{"/startup"}, true, true},
                    HandOffCase{{"startup "}, true, true}, HandOffCase{{"startupx"}, true, true},
                    HandOffCase{{""}, true, true}, HandOffCase{{"x", "startup"}, true, true},
                    HandOffCase{{"x", "startup"}, false, false}));

TEST(HandOffFile, AFolderNamedUpdaterIsNoUpdateProgram) {
    const TempFolder dir("client");
    const std::string folder = *clientFolder(dir.path);
    EXPECT_FALSE(kv::app::handOffTarget({}, folder));
    fs::create_directory(dir.path / kProgram);
    EXPECT_FALSE(kv::app::handOffTarget({}, folder));
    fs::remove(dir.path / kProgram);
#ifdef _WIN32
    // Only the program file counts, not a file of the bare name.
    std::ofstream(dir.path / "updater", std::ios::binary) << "MZ";
    EXPECT_FALSE(kv::app::handOffTarget({}, folder));
#endif
    std::ofstream(dir.path / kProgram, std::ios::binary) << "#!/bin/sh\n";
    EXPECT_EQ(kv::app::handOffTarget({}, folder), folder + kProgram);
}

// The client's folder as the system gives it, in the 8-bit code page: the
// update program is found there under Chinese folder names too.
TEST(HandOffFile, FoundInAFolderWithChineseName) {
    const TempFolder dir(u8"澜岳 客户端");
    const std::optional<std::string> folder = clientFolder(dir.path);
    if (!folder)
        GTEST_SKIP() << "the code page " << kv::ansiCodeSet() << " has no Chinese characters";
    EXPECT_FALSE(kv::app::handOffTarget({}, *folder));
    std::ofstream(dir.path / kProgram, std::ios::binary) << "MZ";
    EXPECT_EQ(kv::app::handOffTarget({}, *folder), *folder + kProgram);
    EXPECT_TRUE(kv::app::isExistingFile(*folder + kProgram));
}

TEST(QuoteArgument, SplittingGivesBackTheText) {
    for (const std::string text : {"/usr/lib/kelvara/updater", "/home/a b/c  d/updater", "",
                                   "C:\\Program Files\\kv\\", "say \"hi\"", "back\\\\\"slash",
                                   "\\\"", "trailing\\", "\t tab", "猎头 客户端/updater", "\"\""}) {
        const auto args = kv::splitCommandLine(kv::app::quoteArgument(text));
        ASSERT_EQ(args.size(), 1u) << text;
        EXPECT_EQ(args[0], text);
    }
}

} // namespace
