#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kv::updater {

class InstallFolder;

// One file of the package and what installing it means.
struct PlannedFile {
    std::string entryName; // as the package names it, for messages
    std::string path;      // below the installation folder, "/"-separated
    std::size_t entry = 0; // its position in the archive
    std::uint64_t size = 0;
    // A new file is created with these bits, so the creation mask applies;
    // a replaced regular file gets exactly its old bits (keepMode).
    mode_t mode = 0644;
    bool keepMode = false;
    bool replaces = false; // something other than a folder is there now
    bool mtimeKnown = false;
    timespec mtime{};
};

struct PackagePlan {
    std::vector<std::string> newFolders; // to be created, parents before children
    std::vector<PlannedFile> files;      // in archive order
};

// Reads every header of the package and checks, writing nothing: names
// (relative, inside the folder, not the user's files there, not the staging
// folder's or the package file's), types (regular
// files and folders only), each name part against the file system's limit and
// each whole path (folder, absolute, included) against the path limit, a name
// that is both a file and a folder in the package or named twice, what is on
// disk (no file where a folder goes, no folder where a file goes, no link on
// the way, no other file system, folders that can be written), and the sum of
// declared sizes against the free space. root is the open installation
// folder. Throws InstallFailure naming the first problem, of the kind
// UserData for a name outside the folder or of the user's files.
PackagePlan planPackage(const std::string& archivePath, const InstallFolder& root,
                        const std::string& folder);

} // namespace kv::updater
