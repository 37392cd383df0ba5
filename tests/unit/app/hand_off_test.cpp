#include "client/app/hand_off.h"
#include "common/platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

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
        EXPECT_EQ(*target, "/opt/kv dir/updater");
    }
    // "startup" decides without looking for the update program at all.
    const bool startup = !c.args.empty() && c.args.front() == "startup";
    EXPECT_EQ(asked.empty(), startup);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandOff,
    testing::Values(HandOffCase{{"startup"}, true, false}, HandOffCase{{"startup"}, false, false},
                    HandOffCase{{"startup", "more"}, true, false},
                    HandOffCase{{}, true, true}, HandOffCase{{}, false, false},
                    HandOffCase{{"Startup"}, true, true}, HandOffCase{{"STARTUP"}, true, true},
                    HandOffCase{{"/startup"}, true, true}, HandOffCase{{"startup "}, true, true},
                    HandOffCase{{"startupx"}, true, true}, HandOffCase{{""}, true, true},
                    HandOffCase{{"x", "startup"}, true, true},
                    HandOffCase{{"x", "startup"}, false, false}));

TEST(HandOffFile, AFolderNamedUpdaterIsNoUpdateProgram) {
#ifdef _WIN32
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kv-handoff-" + std::to_string(::_getpid()));
    std::filesystem::create_directory(dir);
#else
    char tmpl[] = "/tmp/kv-handoff-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
#endif
    const std::string folder = dir.string() + "/";
    EXPECT_FALSE(kv::app::handOffTarget({}, folder));
    std::filesystem::create_directory(dir / "updater");
    EXPECT_FALSE(kv::app::handOffTarget({}, folder));
    std::filesystem::remove(dir / "updater");
    std::ofstream(dir / "updater") << "#!/bin/sh\n";
    EXPECT_EQ(kv::app::handOffTarget({}, folder), folder + "updater");
    std::filesystem::remove_all(dir);
}

TEST(QuoteArgument, SplittingGivesBackTheText) {
    for (const std::string text :
         {"/usr/lib/kelvara/updater", "/home/a b/c  d/updater", "", "C:\\Program Files\\kv\\",
          "say \"hi\"", "back\\\\\"slash", "\\\"", "trailing\\", "\t tab", "猎头 客户端/updater",
          "\"\""}) {
        const auto args = kv::splitCommandLine(kv::app::quoteArgument(text));
        ASSERT_EQ(args.size(), 1u) << text;
        EXPECT_EQ(args[0], text);
    }
}

} // namespace
