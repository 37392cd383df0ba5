#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "updater/core/install_failure.h"
#include "updater/core/install_folder.h"
#include "updater/core/install_journal.h"

namespace kv::updater {

struct PackagePlan;
struct PlannedFile;
class PackageReader;

// The installation's own folder inside the installation folder; no package
// entry may name it.
inline constexpr const char* kStagingFolder = ".kv-staging";

// The staging folder of one installation: new files are written into it under
// names of its own, and old files and removed names are moved into it while
// the new ones take their place, as its journal records. Everything in it is removed when the
// installation is done or undone.
class StagingArea {
public:
    // Creates the staging folder in the open installation folder.
    StagingArea(const InstallFolder& root, std::string folder);
    // Removes the staging folder, unless a replacement could not be undone:
    // then it stays, with its journal, for the next run.
    ~StagingArea();
    StagingArea(const StagingArea&) = delete;
    StagingArea& operator=(const StagingArea&) = delete;

    // Writes the current entry's data as the staged copy of plan.files[index].
    void stage(std::size_t index, const PlannedFile& file, PackageReader& reader);
    // Writes the data of every planned file of the archive; pump is called
    // after each entry.
    void stageAll(const std::string& archivePath, const PackagePlan& plan,
                  const std::function<void()>& pump);
    // The path of plan.files[index]'s staged copy, for the system's functions
    // on program files (programPath).
    std::string stagedProgramPath(std::size_t index) const;

    // Creates the new folders and puts every staged file in place, each old
    // file moved aside first; then moves each name of `removals` (relative,
    // "/"-separated, checked by planRemovals) that is there into the staging
    // folder; then removes the journal, which makes it done, and calls pump.
    // On any failure before that, everything is put back as it was before
    // InstallFailure is thrown. pump is called after each file and each
    // removal. Whatever was moved aside goes with the staging folder.
    void replace(const PackagePlan& plan, const std::vector<std::string>& removals,
                 const std::function<void()>& pump);

    // What a run that was stopped left behind: a replacement recorded in a
    // journal is undone, then the staging folder is removed. Throws
    // InstallFailure when that cannot be done; the folder then stays.
    static void recover(const InstallFolder& root, const std::string& folder);

private:
    void writeJournal(const InstallJournal& journal);

    const InstallFolder& root_;
    const std::string folder_;
    InstallFolder staging_;
    bool keep_ = false;
};

} // namespace kv::updater
