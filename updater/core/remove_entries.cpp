/*
 * Checks an update's removal list against the installation folder before anything is written,
 * turning each name into a folder-relative path or refusing the whole list with a UserData
 * InstallFailure. deleteFolder separately removes a whole folder tree and reports failure rather
 * than throwing.
 */
#include "updater/core/remove_entries.h"

#include <cerrno>
#include <filesystem>

#include "updater/core/entry_name.h"
#include "updater/core/install_failure.h"
#include "updater/core/install_folder.h"
#include "updater/core/staging_area.h"

namespace fs = std::filesystem;

namespace kv::updater {

namespace {

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
    throw InstallFailure{"refused removal of \"" + name + "\": " + why, InstallProblem::UserData};
}

} // namespace

bool deleteFolder(const std::string& path) {
    std::error_code ec;
    // The error_code form does not throw, and a path that is already gone is no error.
    fs::remove_all(nativePath(path), ec);
    return !ec;
}

std::vector<std::string> planRemovals(const std::vector<std::string>& names,
                                      const InstallFolder& root) {
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        // Resolution gives the path's parts; only the first part is checked against the staging
        // folder and the user's data.
        const RelativeName resolved = resolveRelativeName(name);
        if (!resolved.ok())
            refuse(name, resolved.refusal);
        const std::string& top = resolved.parts.front();
        if (sameName(top, kStagingFolder))
            refuse(name, std::string("the folder ") + kStagingFolder + " is the installation's own");
        if (isUserDataName(top))
            refuse(name, "the user's own data is never removed");
        std::string path;
        bool onDisk = true; // every folder so far is there
        // For "a/b/c" only "a" and "a/b" are examined; "c" is taken as it stands, so a link there
        // is removed rather than followed.
        for (std::size_t i = 0; i < resolved.parts.size(); ++i) {
            path += (path.empty() ? "" : "/") + resolved.parts[i];
            if (!onDisk || i + 1 == resolved.parts.size())
                continue; // the last part itself goes, be it a link
            NodeInfo info;
            if (!root.look(path, info)) {
                // Any other failure to look is an error, not a refusal.
                if (errno != ENOENT && errno != ENOTDIR)
                    throw InstallFailure{"cannot examine " + path + ": " + systemText(errno)};
                // Nothing below a missing part exists, so no further part is examined.
                onDisk = false;
            } else if (info.kind == NodeKind::Link) {
                refuse(name, "\"" + path + "\" is a link");
            } else if (info.kind != NodeKind::Folder) {
                onDisk = false; // nothing can be below it
            }
        }
        paths.push_back(path);
    }
    return paths;
}

} // namespace kv::updater
