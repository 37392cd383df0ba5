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
#include "updater/core/unzip_package.h"

#include <cerrno>

#include "updater/core/install_failure.h"
#include "updater/core/install_folder.h"
#include "updater/core/package_plan.h"
#include "updater/core/package_reader.h"
#include "updater/core/staging_area.h"

namespace kv::updater {

namespace {

InstallFolder openFolder(const std::string& folder) {
    InstallFolder root = InstallFolder::open(folder);
    if (!root.isOpen())
        throw InstallFailure{"cannot open folder " + folder + ": " + systemText(errno)};
    return root;
}

// Writes the data of every planned file into the staging folder.
void stageAll(const std::string& archivePath, const PackagePlan& plan, StagingArea& staging,
              const std::function<void()>& pump) {
    PackageReader reader(archivePath);
    EntryHeader header;
    std::size_t next = 0;
    for (std::size_t entry = 0; reader.next(header); ++entry) {
        if (next < plan.files.size() && plan.files[next].entry == entry) {
            if (header.name != plan.files[next].entryName)
                throw InstallFailure{"the package changed while it was installed"};
            staging.stage(next, plan.files[next], reader);
            ++next;
        }
        if (pump)
            pump();
    }
    if (next != plan.files.size())
        throw InstallFailure{"the package changed while it was installed"};
}

} // namespace

UnzipResult unzipPackage(const std::string& archivePath, std::string folder,
                         const std::function<void()>& pump) {
    UnzipResult result;
    folder = absoluteFolder(std::move(folder));
    try {
        const InstallFolder root = openFolder(folder);
        StagingArea::recover(root, folder);
        if (isEmptyZip(archivePath)) {
            result.ok = true;
            return result;
        }
        const PackagePlan plan = planPackage(archivePath, root, folder);
        StagingArea staging(root, folder);
        stageAll(archivePath, plan, staging, pump);
        staging.replace(plan, pump);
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
