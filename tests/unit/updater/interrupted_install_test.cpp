// An installation stopped part-way: killed at each point where it hands
// control to the window, killed at arbitrary moments, and failing on its own
// (a rename refused, the disk full). Afterwards (the next run, or the failing
// run itself) the folder holds the old installation or the whole new one,
// and nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include "tests/unit/updater/child_process.h"
#include "tests/unit/updater/install_sandbox.h"
#include "tests/unit/updater/zip_writer.h"
#include "updater/core/installation.h"
#include "updater/core/unzip_package.h"

namespace fs = std::filesystem;
using namespace kv::updater;
using kv::test::changes;
using kv::test::InstallSandbox;
using kv::test::ZipEntry;

namespace {

std::string testName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "-" + info->name();
}

// Two files replaced, new files in new folders, a new file at the top.
std::vector<ZipEntry> smallPackage() {
    return {ZipEntry::file("kelvara", "new client", true),
            ZipEntry::file("readme.txt", "new readme"),
            ZipEntry::file("plugins/deep/new.so", "new so", true), ZipEntry::directory("empty/"),
            ZipEntry::file("zz-last.txt", "last")};
}

// The helper program's run, stopped at step (0: never); gives how it ended.
kv::test::Ending runStoppedAt(const InstallSandbox& box, unsigned long step,
                              std::string* output = nullptr) {
    kv::test::Program run(KV_INTERRUPTED_INSTALL, {box.install.string(), std::to_string(step)});
    return run.finish(output);
}

// Whether the snapshot holds some of the package's files new and others old.
bool mixed(const InstallSandbox::Snapshot& now, const InstallSandbox::Snapshot& before,
           const InstallSandbox::Snapshot& installed, const InstallSandbox& box) {
    int fresh = 0, old = 0;
    for (const char* name : {"kelvara", "readme.txt", "plugins/deep/new.so", "zz-last.txt"}) {
        const std::string path = (box.install / name).string();
        const auto value = [&](const InstallSandbox::Snapshot& s) {
            const auto it = s.find(path);
            return it == s.end() ? std::string("<none>") : it->second;
        };
        fresh += value(now) == value(installed);
        old += value(now) == value(before);
    }
    return fresh > 0 && old > 0;
}

TEST(InterruptedInstallation, KilledAtEveryStepTheNextRunPutsTheOldFilesBack) {
    InstallSandbox box(testName());
    box.putPackage(smallPackage());
    const auto before = box.snapshot();
    std::string output;
    ASSERT_TRUE(runStoppedAt(box, 0, &output).exitedWith(0)) << output;
    const auto installed = box.snapshot();
    const unsigned long steps = std::stoul(output.substr(output.find("steps=") + 6));
    ASSERT_GE(steps, 2u) << output;

    int killedMidway = 0;
    for (unsigned long step = 1; step <= steps; ++step) {
        box.reset();
        box.putPackage(smallPackage());
        ASSERT_TRUE(runStoppedAt(box, step).stopped) << "step " << step;
        killedMidway += mixed(box.snapshot(), before, installed, box);

        const UnzipResult recovered = recoverInstallation(box.folder());
        ASSERT_TRUE(recovered.ok) << "step " << step << ": " << recovered.error;
        EXPECT_EQ(changes(before, box.snapshot()), "") << "killed at step " << step;
        const UnzipResult again = installPackage(box.folder(), {});
        ASSERT_TRUE(again.ok) << "step " << step << ": " << again.error;
        EXPECT_EQ(changes(installed, box.snapshot()), "") << "installed after step " << step;
    }
    // The kills did land while old and new files stood side by side.
    EXPECT_GT(killedMidway, 0);
}

TEST(InterruptedInstallation, KilledAtAnyMomentTheNextRunFindsOldOrNew) {
    InstallSandbox box(testName());
    std::vector<ZipEntry> entries{ZipEntry::file("kelvara", "new client", true),
                                  ZipEntry::file("readme.txt", "new readme")};
    for (int i = 0; i < 400; ++i)
        entries.push_back(
            ZipEntry::file("app/part" + std::to_string(i % 13) + "/f" + std::to_string(i) + ".bin",
                           std::string(4096 + i, char('a' + i % 26)), i % 2 == 0));
    box.putPackage(entries);
    const auto before = box.snapshot();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(runStoppedAt(box, 0).exitedWith(0));
    const auto duration = std::chrono::steady_clock::now() - start;
    auto installed = box.snapshot();

    // From before the start to after the end of a run as long as the first.
    for (int slice = 0; slice < 30; ++slice) {
        box.reset();
        box.putPackage(entries);
        kv::test::Program run(KV_INTERRUPTED_INSTALL, {box.install.string(), "0"});
        std::this_thread::sleep_for(duration * slice / 25);
        run.stop();
        run.finish();

        const UnzipResult recovered = recoverInstallation(box.folder());
        ASSERT_TRUE(recovered.ok) << recovered.error;
        auto now = box.snapshot();
        if (changes(before, now).empty())
            continue;
        now.erase(box.package()); // the package goes after the installation counts as done
        EXPECT_EQ(changes(installed, now), "") << "killed after " << slice << "/25 of a run";
    }
}

// The staged copies of the files not yet in place vanish once the first one
// is: the next rename is refused, and the files already replaced go back.
TEST(FailedReplacement, RenameRefusedPartWayPutsTheOldFilesBack) {
    InstallSandbox box(testName());
    box.putPackage(smallPackage());
    const auto before = box.snapshot();
    const fs::path staging = box.install / ".kv-staging";
    bool sabotaged = false;
    const UnzipResult r = installPackage(box.folder(), {"readme.txt"}, [&] {
        if (sabotaged || !fs::exists(staging / "journal"))
            return;
        for (const auto& e : fs::directory_iterator(staging))
            if (e.path().filename().string().front() == 'n')
                fs::remove(e.path());
        sabotaged = true;
    });
    ASSERT_TRUE(sabotaged);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("cannot replace"), std::string::npos) << r.error;
    EXPECT_EQ(changes(before, box.snapshot()), "") << r.error;
}

#ifndef _WIN32 // a file size limit needs a forked child with its own limits
// The file size limit stands for a full disk: writing the third entry fails.
TEST(FailedReplacement, DiskFullWhileStagingChangesNothing) {
    InstallSandbox box(testName());
    std::string big(2 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 2654435761u >> 13);
    box.putPackage({ZipEntry::file("kelvara", "new client"), ZipEntry::file("new/a.txt", "a"),
                    ZipEntry::file("big.bin", big)});
    const auto before = box.snapshot();
    std::string error;
    const int status = kv::test::runInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const UnzipResult r = installPackage(box.folder(), {"readme.txt"});
        return !r.ok && r.error.find("big.bin") != std::string::npos ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(changes(before, box.snapshot()), "");
}
#endif

} // namespace

namespace {

// What the next run does with a staging folder it finds.
TEST(Leftovers, StagedFilesWithoutJournalAreRemoved) {
    InstallSandbox box(testName());
    fs::create_directories(box.install / ".kv-staging");
    kv::test::writeFile((box.install / ".kv-staging/n0").string(), "staged");
    kv::test::writeFile((box.install / ".kv-staging/journal.new").string(), "kelvara install");
    box.putPackage(smallPackage());
    const UnzipResult r = installPackage(box.folder(), {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(box.hasStaging());
    EXPECT_EQ(kv::test::readFile((box.install / "zz-last.txt").string()), "last");
}

TEST(Leftovers, WhatCannotBeUndoneStopsTheInstallationAndStays) {
    InstallSandbox box(testName());
    box.putPackage(smallPackage());
    // A file of the user's in place of the staging folder, and a journal
    // that was not written by the installation.
    for (const bool asFile : {true, false}) {
        fs::remove_all(box.install / ".kv-staging");
        if (asFile) {
            kv::test::writeFile((box.install / ".kv-staging").string(), "the user's");
        } else {
            fs::create_directories(box.install / ".kv-staging");
            kv::test::writeFile((box.install / ".kv-staging/journal").string(), "not a journal\n");
        }
        const auto before = box.snapshot();
        for (const UnzipResult& r :
             {installPackage(box.folder(), {"readme.txt"}), recoverInstallation(box.folder())}) {
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.error.find(".kv-staging"), std::string::npos) << r.error;
        }
        EXPECT_EQ(changes(before, box.snapshot()), "");
    }
}

} // namespace
