/*
 * Runs the installation of the downloaded package, and the cleanup at the updater's start, turning
 * a thrown InstallFailure into an InstallResult. installPackage hands installArchive the package
 * folder/update.zip, the removal list and an instruction to remove the archive. It also passes a
 * checkStaged hook that compares the staged client's version record with the signed update's
 * promises. recoverAtStart first runs recoverInstallation and only then removes a leftover package
 * file.
 */
#include "updater/core/installation.h"

#include <cerrno>
#include <tuple>

#include "updater/core/entry_name.h"
#include "updater/core/install_failure.h"
#include "updater/core/install_folder.h"
#include "updater/core/package_plan.h"
#include "updater/core/staging_area.h"

namespace kv::updater {

namespace {

std::string versionText(const FileVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.release) + "." + std::to_string(v.build);
}

bool older(const FileVersion& a, const FileVersion& b) {
    return std::tie(a.major, a.minor, a.release, a.build) <
           std::tie(b.major, b.minor, b.release, b.build);
}

// The package's own client: the program file at its top.
const PlannedFile* clientOf(const PackagePlan& plan) {
    // Plan paths are "/"-joined, so only a top-level entry can match the bare client name.
    for (const PlannedFile& file : plan.files)
#ifdef _WIN32
        if (sameName(file.path, kClientFileName)) // the file system folds case
#else
        if (file.path == kClientFileName)
#endif
            return &file;
    return nullptr;
}

// The signed update's promises, checked on the staged copy of the client.
void checkClient(const InstallChecks& checks, const PackagePlan& plan,
                 const StagingArea& staging) {
    // With neither promise set, the client is not even looked for, and a package without one
    // passes.
    if (!checks.clientVersion && !checks.installedVersion)
        return;
    const PlannedFile* client = clientOf(plan);
    if (!client) {
        if (checks.clientVersion)
            throw InstallFailure{std::string("the package holds no ") + kClientFileName,
                                 InstallProblem::ClientVersion};
        // Without a client, only the exact-version promise can fail; there is nothing to compare
        // for age.
        return; // nothing that could be older
    }
    // The client's position in plan.files is the index by which the staging area names its staged
    // copy.
    const std::size_t index = std::size_t(client - plan.files.data());
    const std::optional<FileVersion> version =
        readFileVersionRecord(staging.stagedProgramPath(index));
    // A missing record fails as ClientVersion even when only installedVersion was set.
    if (!version)
        // The updater's next start could not tell which version is installed.
        throw InstallFailure{std::string("the package's ") + kClientFileName +
                                 " carries no version record",
                             InstallProblem::ClientVersion};
    if (checks.clientVersion && !(*version == *checks.clientVersion))
        throw InstallFailure{std::string("the package's ") + kClientFileName +
                                 " carries version " + versionText(*version) + ", not " +
                                 versionText(*checks.clientVersion),
                             InstallProblem::ClientVersion};
    // An equal version passes; only a strictly older one is refused.
    if (checks.installedVersion && older(*version, *checks.installedVersion))
        throw InstallFailure{std::string("the package's ") + kClientFileName + " (version " +
                                 versionText(*version) + ") is older than the installed one (" +
                                 versionText(*checks.installedVersion) + ")",
                             InstallProblem::OlderClient};
}

std::string withSeparator(std::string folder) {
    // An empty folder stays empty, so the package path becomes the bare "update.zip"; "/opt/k"
    // becomes "/opt/k/", and "/opt/k/" is left as it is.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

InstallResult installPackage(const std::string& folder, std::vector<std::string> removeList,
                             const InstallChecks& checks, const std::function<void()>& pump) {
    InstallSteps steps;
    steps.removeList = std::move(removeList);
    steps.removeArchive = true;
    // The lambda holds checks by reference, so steps must not be kept beyond this call.
    steps.checkStaged = [&checks](const PackagePlan& plan, const StagingArea& staging) {
        checkClient(checks, plan, staging);
    };
    try {
        installArchive(withSeparator(folder) + kPackageFileName, folder, steps, pump);
    } catch (const InstallFailure& failure) {
        return {failure.problem, failure.text};
    }
    return {InstallProblem::None, {}};
}

InstallResult recoverAtStart(const std::string& folder) {
    const UnzipResult recovered = recoverInstallation(folder);
    // On a failed recovery the package file is left in place.
    if (!recovered.ok)
        return {InstallProblem::Failed, recovered.error};
    // A transfer that was stopped, or a run stopped before its journal, left
    // the package; the next check fetches it again if it is still wanted.
    const std::string absolute = absoluteFolder(folder);
    const InstallFolder root = InstallFolder::open(absolute);
    NodeInfo info;
    // errno is read right after the failed open, before any other call can change it.
    if (!root.isOpen())
        return {InstallProblem::Failed, "cannot open folder " + absolute + ": " + systemText(errno)};
    // Only a non-folder at that name is removed; a folder named update.zip, or no entry at all, is
    // left alone.
    if (root.look(kPackageFileName, info) && info.kind != NodeKind::Folder &&
        !root.removeFile(kPackageFileName))
        return {InstallProblem::Failed,
                "cannot remove " + absolute + "/" + kPackageFileName + ": " + systemText(errno)};
    return {InstallProblem::None, {}};
}

} // namespace kv::updater
