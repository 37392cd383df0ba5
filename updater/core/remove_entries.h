#pragma once
#include <string>
#include <vector>

namespace kv::updater {

class InstallFolder;

// Deletes a folder and everything in it for good. True on success.
bool deleteFolder(const std::string& path);

// Checks the update's removal list before anything is written and gives the
// names as paths below the installation folder ("/"-separated, "." and ".."
// parts resolved, both separators read), in the list's order. Empty names
// (from a trailing or doubled comma) drop out. Refused as a whole, with
// InstallFailure of the kind UserData naming the first culprit: a name that
// is absolute, has a drive letter, climbs out of the folder or names the
// folder itself, the staging folder, one of the user's own files
// (isUserDataName), or passes through a link on disk. A name that is not
// there is kept: the package may install it, and removal comes last.
std::vector<std::string> planRemovals(const std::vector<std::string>& names,
                                      const InstallFolder& root);

} // namespace kv::updater
