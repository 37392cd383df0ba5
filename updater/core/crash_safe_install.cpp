// Why the installation works the way it does:
//
// The package is installed over the live installation, and the user must
// never be left with a mix of old and new files. So nothing that can fail may
// happen after the first old file is touched: every check runs on the
// archive's headers and the folder first, and the data (whose CRCs and sizes
// can only be checked by reading it) is written whole into a staging folder
// before any file is replaced. An entry that produces more than it declares
// is stopped at its declared size, so a package cannot fill the disk beyond
// what the free-space check allowed.
//
// The staging folder is a fixed, reserved name inside the installation folder:
// the same file system, so putting a file in place is one rename, and a name
// no entry can reach, so staged files never meet the package's own names and
// never need a longer name than the entry's. What remains can still fail
// (a rename refused, the process killed), so before the first rename a journal
// in the staging folder records the plan; each old file is moved into the
// staging folder before the new one takes its place. A failure undoes the
// renames at once; a killed process leaves the journal, and the next run
// undoes them from it. The journal's removal is the moment the new
// installation counts as done.
//
// The update's removal list and the package file belong to the same whole: a
// name removed for good before that moment could not come back, and one
// removed after it would stay when the process is killed in between. So the
// journal lists them too; once the new files are in place each listed name
// there is moved into the staging folder, the package file last, and the
// staging folder is deleted with all of it after the journal is gone. Undoing
// moves them back first, since a listed name may be one the package installed.
//
// The user's own files beside the programs (settings, upload history) are
// never the update's to write or remove, and neither is anything outside the
// folder: a package or removal list that names one is refused whole, before
// anything is written, whichever file system the names are meant for.
#include "updater/core/crash_safe_install.h"

#include <cerrno>

#include "updater/core/install_failure.h"
#include "updater/core/installation.h"
#include "updater/core/install_folder.h"
#include "updater/core/package_plan.h"
#include "updater/core/package_reader.h"
#include "updater/core/remove_entries.h"
#include "updater/core/staging_area.h"

namespace kv::updater {

namespace {

InstallFolder openFolder(const std::string& folder) {
    InstallFolder root = InstallFolder::open(folder);
    if (!root.isOpen())
        throw InstallFailure{"cannot open folder " + folder + ": " + systemText(errno)};
    return root;
}

} // namespace

void installArchive(const std::string& archivePath, std::string folder, const InstallSteps& steps,
                    const std::function<void()>& pump) {
    folder = absoluteFolder(std::move(folder));
    const InstallFolder root = openFolder(folder);
    StagingArea::recover(root, folder);
    std::vector<std::string> removals = planRemovals(steps.removeList, root);
    const PackagePlan plan =
        isEmptyZip(archivePath) ? PackagePlan{} : planPackage(archivePath, root, folder);
    // The archive goes last: as long as anything can be undone, it is there
    // to be installed again.
    if (steps.removeArchive)
        removals.push_back(kPackageFileName);
    if (plan.files.empty() && plan.newFolders.empty() && removals.empty())
        return;
    StagingArea staging(root, folder);
    staging.stageAll(archivePath, plan, pump);
    if (steps.checkStaged)
        steps.checkStaged(plan, staging);
    staging.replace(plan, removals, pump);
}

UnzipResult unzipPackage(const std::string& archivePath, std::string folder,
                         const std::function<void()>& pump) {
    UnzipResult result;
    try {
        installArchive(archivePath, std::move(folder), {}, pump);
        result.ok = true;
    } catch (const InstallFailure& failure) {
        result.error = failure.text;
    }
    return result;
}

UnzipResult recoverInstallation(std::string folder) {
    UnzipResult result;
    folder = absoluteFolder(std::move(folder));
    try {
        const InstallFolder root = openFolder(folder);
        StagingArea::recover(root, folder);
        result.ok = true;
    } catch (const InstallFailure& failure) {
        result.error = failure.text;
    }
    return result;
}

} // namespace kv::updater
