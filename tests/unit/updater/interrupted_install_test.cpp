// An installation stopped part-way: killed at each point where it hands
// control to the window, killed at arbitrary moments, and failing on its own
// (a rename refused, the disk full). Afterwards (the next start, the next
// installation, or the failing run itself) the folder holds the old
// installation or the whole new one, with the listed names removed, and
// nothing else: no package file after the start, no staging folder.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include "tests/support/child_process.h"
#include "tests/unit/updater/install_sandbox.h"
#include "tests/support/zip_writer.h"
#include "updater/core/installation.h"
#include "updater/core/crash_safe_install.h"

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

// The update's removal list for the package below: an old file, an old folder
// with files, a name the package installs and one it replaces (removal comes
// last), a name that is not there, and the trailing comma of real documents.
const char* const kRemovals = "obsolete.dll,oldfolder,both.txt,readme.txt,missing.dll,";

std::vector<std::string> removalList() {
    return {"obsolete.dll", "oldfolder", "both.txt", "readme.txt", "missing.dll", ""};
}

// The sandbox's old installation with what the removal list names, the
// user's files beside it, and the package: smallPackage, a file that is also
// listed for removal, and whatever `more` adds.
void arrange(const InstallSandbox& box, const std::vector<ZipEntry>& more = {}) {
    box.reset();
    kv::test::writeFile((box.install / "obsolete.dll").string(), "obsolete");
    fs::create_directories(box.install / "oldfolder/sub");
    kv::test::writeFile((box.install / "oldfolder/x.txt").string(), "x");
    kv::test::writeFile((box.install / "oldfolder/sub/y.txt").string(), "y");
    kv::test::writeFile((box.install / "setting.ini").string(), "[server]\nhost=h\n");
    kv::test::writeFile((box.install / "upload_history.db").string(), "history");
    std::vector<ZipEntry> entries = smallPackage();
    entries.push_back(ZipEntry::file("both.txt", "installed, then removed"));
    entries.insert(entries.end(), more.begin(), more.end());
    box.putPackage(entries);
}

// The helper program's run, stopped at step (0: never); gives how it ended.
kv::test::Ending runStoppedAt(const InstallSandbox& box, unsigned long step,
                              std::string* output = nullptr) {
    kv::test::Program run(KV_INTERRUPTED_INSTALL,
                          {box.install.string(), std::to_string(step), kRemovals});
    return run.finish(output);
}

// Whether the snapshot holds some of the package's files new and others old.
bool mixed(const InstallSandbox::Snapshot& now, const InstallSandbox::Snapshot& before,
           const InstallSandbox::Snapshot& installed, const InstallSandbox& box) {
    int fresh = 0, old = 0;
    for (const char* name : {"kelvara", "plugins/deep/new.so", "zz-last.txt"}) {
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

// The two states an installation may leave after the next start: the old
// installation without the package, or the new one (which has none either).
struct Outcomes {
    InstallSandbox::Snapshot old, installed;
};

Outcomes outcomes(const InstallSandbox& box) {
    arrange(box);
    Outcomes o;
    o.old = box.snapshot();
    o.old.erase(box.package());
    std::string output;
    EXPECT_TRUE(runStoppedAt(box, 0, &output).exitedWith(0)) << output;
    o.installed = box.snapshot();
    EXPECT_FALSE(fs::exists(box.install / "oldfolder"));
    EXPECT_FALSE(fs::exists(box.install / "readme.txt"));
    EXPECT_FALSE(fs::exists(box.package()));
    EXPECT_FALSE(box.hasStaging());
    return o;
}

unsigned long stepsOf(const InstallSandbox& box) {
    arrange(box);
    std::string output;
    EXPECT_TRUE(runStoppedAt(box, 0, &output).exitedWith(0)) << output;
    return std::stoul(output.substr(output.find("steps=") + 6));
}

// Every step: staging each entry, putting each file in place, each removal,
// the package's removal, and the moment after the journal has gone. Before
// that moment the next start finds the old installation; after it, the new.
TEST(InterruptedInstallation, KilledAtEveryStepTheNextStartFindsOldOrNewWhole) {
    InstallSandbox box(testName());
    const Outcomes o = outcomes(box);
    const unsigned long steps = stepsOf(box);
    // 6 entries, 5 files, 5 listed names and the package, and the end.
    ASSERT_EQ(steps, 6u + 5u + 5u + 1u + 1u);

    int killedMidway = 0;
    for (unsigned long step = 1; step <= steps; ++step) {
        arrange(box);
        const auto withPackage = box.snapshot();
        ASSERT_TRUE(runStoppedAt(box, step).stopped) << "step " << step;
        killedMidway += mixed(box.snapshot(), withPackage, o.installed, box);

        const InstallResult recovered = recoverAtStart(box.folder());
        ASSERT_TRUE(recovered.ok()) << "step " << step << ": " << recovered.error;
        EXPECT_EQ(changes(step < steps ? o.old : o.installed, box.snapshot()), "")
            << "killed at step " << step << " of " << steps;
        if (step == steps)
            continue;
        arrange(box); // fetched again
        const InstallResult again = installPackage(box.folder(), removalList());
        ASSERT_TRUE(again.ok()) << "step " << step << ": " << again.error;
        EXPECT_EQ(changes(o.installed, box.snapshot()), "") << "installed after step " << step;
    }
    // The kills did land while old and new files stood side by side.
    EXPECT_GT(killedMidway, 0);
}

// Without the start's recovery: the next installation undoes the killed one
// itself and installs the package that is still there.
TEST(InterruptedInstallation, KilledAtEveryStepTheNextInstallationFinishesTheJob) {
    InstallSandbox box(testName());
    const Outcomes o = outcomes(box);
    const unsigned long steps = stepsOf(box);
    for (unsigned long step = 1; step < steps; ++step) {
        arrange(box);
        ASSERT_TRUE(runStoppedAt(box, step).stopped) << "step " << step;
        const InstallResult again = installPackage(box.folder(), removalList());
        ASSERT_TRUE(again.ok()) << "step " << step << ": " << again.error;
        EXPECT_EQ(changes(o.installed, box.snapshot()), "") << "installed after step " << step;
    }
}

TEST(InterruptedInstallation, KilledAtAnyMomentTheNextStartFindsOldOrNewWhole) {
    InstallSandbox box(testName());
    std::vector<ZipEntry> more;
    for (int i = 0; i < 400; ++i)
        more.push_back(
            ZipEntry::file("app/part" + std::to_string(i % 13) + "/f" + std::to_string(i) + ".bin",
                           std::string(4096 + i, char('a' + i % 26)), i % 2 == 0));
    // Many old files in the listed folder, so that the removals take a while too.
    const auto addOldFiles = [&] {
        for (int i = 0; i < 300; ++i)
            kv::test::writeFile((box.install / "oldfolder/sub" / ("o" + std::to_string(i))).string(),
                                std::string(2048, 'o'));
    };
    arrange(box, more);
    addOldFiles();
    auto old = box.snapshot();
    old.erase(box.package());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(runStoppedAt(box, 0).exitedWith(0));
    const auto duration = std::chrono::steady_clock::now() - start;
    const auto installed = box.snapshot();

    // From before the start to after the end of a run as long as the first.
    int olds = 0, news = 0;
    for (int slice = 0; slice < 30; ++slice) {
        arrange(box, more);
        addOldFiles();
        kv::test::Program run(KV_INTERRUPTED_INSTALL, {box.install.string(), "0", kRemovals});
        std::this_thread::sleep_for(duration * slice / 25);
        run.stop();
        run.finish();

        const InstallResult recovered = recoverAtStart(box.folder());
        ASSERT_TRUE(recovered.ok()) << recovered.error;
        const auto now = box.snapshot();
        const bool isOld = changes(old, now).empty();
        olds += isOld;
        news += !isOld;
        if (!isOld) {
            EXPECT_EQ(changes(installed, now), "") << "killed after " << slice << "/25 of a run";
        }
    }
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
}

// The staged copies of the files not yet in place vanish once the first one
// is: the next rename is refused, and the files already replaced go back.
TEST(FailedReplacement, RenameRefusedPartWayPutsTheOldFilesBack) {
    InstallSandbox box(testName());
    box.putPackage(smallPackage());
    const auto before = box.snapshot();
    const fs::path staging = box.install / ".kv-staging";
    bool sabotaged = false;
    const InstallResult r = installPackage(box.folder(), {"readme.txt"}, {}, [&] {
        if (sabotaged || !fs::exists(staging / "journal"))
            return;
        for (const auto& e : fs::directory_iterator(staging))
            if (e.path().filename().string().front() == 'n')
                fs::remove(e.path());
        sabotaged = true;
    });
    ASSERT_TRUE(sabotaged);
    EXPECT_EQ(r.problem, InstallProblem::Failed);
    EXPECT_NE(r.error.find("cannot replace"), std::string::npos) << r.error;
    EXPECT_EQ(changes(before, box.snapshot()), "") << r.error;
}

// The window's handler fails after the third listed name (one the package
// installed) has gone: the names already removed come back, the new files
// go, the old ones return, and the package stays.
TEST(FailedReplacement, FailureDuringTheRemovalsPutsEverythingBack) {
    struct WindowFailed {};
    InstallSandbox box(testName());
    arrange(box);
    const auto before = box.snapshot();
    const unsigned long third = 6 + 5 + 3; // entries staged, files placed, names removed
    unsigned long calls = 0;
    EXPECT_THROW(installPackage(box.folder(), removalList(), {},
                                [&] {
                                    if (++calls == third)
                                        throw WindowFailed{};
                                }),
                 WindowFailed);
    EXPECT_EQ(calls, third);
    EXPECT_EQ(changes(before, box.snapshot()), "");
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
        const InstallResult r = installPackage(box.folder(), {"readme.txt"});
        return r.problem == InstallProblem::Failed && r.error.find("big.bin") != std::string::npos
                   ? 0
                   : 1;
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
    const InstallResult r = installPackage(box.folder(), {});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_FALSE(box.hasStaging());
    EXPECT_EQ(kv::test::readFile((box.install / "zz-last.txt").string()), "last");
}

// A package left by a transfer that was stopped, alone or beside the staging
// folder of a run stopped before its journal, goes at the next start; the
// installation is untouched.
TEST(Leftovers, PackageGoesAtTheStart) {
    InstallSandbox box(testName());
    for (const bool withStaging : {false, true}) {
        box.reset();
        const auto before = box.snapshot();
        box.putPackage(smallPackage());
        if (withStaging) {
            fs::create_directories(box.install / ".kv-staging");
            kv::test::writeFile((box.install / ".kv-staging/n0").string(), "staged");
        }
        const InstallResult r = recoverAtStart(box.folder());
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(changes(before, box.snapshot()), "") << "with staging: " << withStaging;
    }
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
        for (const InstallResult& r :
             {installPackage(box.folder(), {"readme.txt"}), recoverAtStart(box.folder())}) {
            EXPECT_EQ(r.problem, InstallProblem::Failed);
            EXPECT_NE(r.error.find(".kv-staging"), std::string::npos) << r.error;
        }
        const UnzipResult recovered = recoverInstallation(box.folder());
        EXPECT_FALSE(recovered.ok);
        EXPECT_NE(recovered.error.find(".kv-staging"), std::string::npos) << recovered.error;
        EXPECT_EQ(changes(before, box.snapshot()), "");
    }
}

} // namespace
