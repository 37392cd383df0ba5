#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kv::updater {

struct UnzipResult {
    bool ok = false;
    std::string error; // the reader's own text, or why an entry was refused
};

// Extracts every entry of the ZIP archive below folder, creating the entries'
// folders and overwriting existing files: all or nothing. Only regular files
// and folders with relative names that stay inside the folder are accepted.
// Every check (names, types, file-versus-folder clashes in the package and
// with what is on disk, name and path lengths, declared sizes against the
// free space) comes before anything is written; the data is checked against
// the CRCs and the declared sizes while it is written into the staging folder
// (".kv-staging" in folder, a name no entry may use); only then are the files
// put in place, and a failure on the way puts the old ones back. A new file
// gets the entry's permission bits less the creation mask; a replaced file
// keeps its bits and is a new file (renamed over the old one), so a running
// program's file can be replaced. An archive without entries is a success.
// First undoes what an interrupted earlier run left (recoverInstallation),
// which leaves the archive where it is.
// pump, when given, is called now and then so that a window stays responsive.
UnzipResult unzipPackage(const std::string& archivePath, std::string folder,
                         const std::function<void()>& pump = {});

struct PackagePlan;
class StagingArea;

// What an installation does besides extracting the archive (installPackage).
struct InstallSteps {
    // Names removed after the extraction (planRemovals checks them first).
    std::vector<std::string> removeList;
    // The archive, which lies in the folder, goes with the installation.
    bool removeArchive = false;
    // Called when every file is staged and before anything is replaced;
    // throws InstallFailure to stop the installation.
    std::function<void(const PackagePlan&, const StagingArea&)> checkStaged;
};

// The installation behind unzipPackage and installPackage: everything that
// unzipPackage does, then the removals, all or nothing. Throws InstallFailure.
void installArchive(const std::string& archivePath, std::string folder, const InstallSteps& steps,
                    const std::function<void()>& pump);

// Undoes what an installation stopped part-way (the process killed) left in
// folder: old files that were moved aside are put
// back, the new files and folders go, and so does the staging folder. Nothing
// to do is a success. unzipPackage does it too; the updater's start calls
// recoverAtStart (installation.h), which also removes a leftover package.
UnzipResult recoverInstallation(std::string folder);

} // namespace kv::updater
