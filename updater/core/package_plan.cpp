/*
 * Builds the PackagePlan for an archive in two passes. First, Names reads every entry header. It
 * refuses the package for names that reach the user's data or leave the folder, for entries that
 * are not plain files or folders, for over-long names or paths, for reserved names, and for
 * duplicates or file/folder clashes. It records each file and a sorted map of implied folders.
 * Then Disk compares these with the installation folder: missing folders are planned, existing
 * files are marked as replaced, and writability and free space are checked. Every refusal is
 * thrown as InstallFailure.
 */
#include "updater/core/package_plan.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

#include "updater/core/entry_name.h"
#include "updater/core/install_failure.h"
#include "updater/core/install_folder.h"
#include "updater/core/package_reader.h"
#include "updater/core/staging_area.h"

namespace kv::updater {

namespace {

enum class Kind { Folder, File };

[[noreturn]] void refuse(const std::string& entryName, const std::string& why) {
    throw InstallFailure{"refused entry \"" + entryName + "\": " + why};
}

[[noreturn]] void refuseUserData(const std::string& entryName, const std::string& why) {
    throw InstallFailure{"refused entry \"" + entryName + "\": " + why, InstallProblem::UserData};
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    // Clamps at UINT64_MAX instead of wrapping, so a huge declared size makes the space check fail
    // rather than pass.
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The package's own view: names, types, lengths, and file-versus-folder clashes.
class Names {
public:
    Names(const InstallFolder& root, const std::string& folder)
        : nameMax_(root.nameMax()), pathMax_(root.pathMax()), folderLength_(folder.size()) {}

    void add(const EntryHeader& header, std::size_t entry, PackagePlan& plan) {
        const std::string& name = header.name;
        // The user's files and what lies outside the folder first: such a
        // package is refused as one that reaches for the user's data.
        const RelativeName resolved = resolveRelativeName(name);
        // These checks come before all others, so such a package is reported as UserData rather
        // than Failed.
        if (resolved.outside)
            refuseUserData(name, "it leads outside the installation folder");
        // Only the first part is checked against the user's data names.
        if (resolved.ok() && isUserDataName(resolved.parts.front()))
            refuseUserData(name, "the user's own data is never overwritten");
        const RelativeName parts = splitRelativeName(name);
        if (!parts.ok())
            refuse(name, parts.refusal);
        // Links, devices and other special entries are refused even when their name is acceptable.
        if (header.link || (header.type != S_IFREG && header.type != S_IFDIR))
            refuse(name, "neither a regular file nor a folder");
        const bool file = header.type == S_IFREG;
        // A folder entry with no parts names the installation folder itself and adds nothing; a
        // file entry with no parts is refused.
        if (parts.parts.empty()) {
            if (file)
                refuse(name, "no file name");
            return; // the installation folder itself
        }
        if (sameName(parts.parts.front(), kStagingFolder))
            refuse(name, std::string("the name ") + kStagingFolder + " is the installation's own");
        // update.zip is reserved only at the top level, so "sub/update.zip" is accepted.
        if (parts.parts.size() == 1 && sameName(parts.parts.front(), kPackageFileName))
            refuse(name, std::string("the name ") + kPackageFileName + " is the installation's own");
        std::string path;
        for (const std::string& part : parts.parts) {
            if (long(part.size()) > nameMax_)
                refuse(name, "the name \"" + part + "\" is longer than the " +
                                 std::to_string(nameMax_) + " bytes the file system allows");
            path += path.empty() ? part : "/" + part;
        }
        // The folder, a separator, the path and its terminating zero.
        if (long(folderLength_ + 1 + path.size() + 1) > pathMax_)
            refuse(name, "its path is longer than the " + std::to_string(pathMax_) +
                             " bytes the system allows");
        // For a file, every part but the last is a folder; a folder entry registers all of its
        // parts.
        const std::size_t folderParts = file ? parts.parts.size() - 1 : parts.parts.size();
        std::string prefix;
        for (std::size_t i = 0; i < folderParts; ++i) {
            prefix += prefix.empty() ? parts.parts[i] : "/" + parts.parts[i];
            // Each prefix is registered once. If file "a" came earlier, entry "a/b" finds "a"
            // stored as File here; in the reverse order, the check below finds Folder.
            const auto [it, added] = kinds_.emplace(prefix, Kind::Folder);
            if (!added && it->second == Kind::File)
                refuse(name, "the package holds \"" + prefix + "\" as a file and as a folder");
        }
        if (!file)
            return;
        const auto [it, added] = kinds_.emplace(path, Kind::File);
        // Repeated folder entries are harmless, but a file path seen twice is refused.
        if (!added)
            refuse(name, it->second == Kind::Folder
                             ? "the package holds \"" + path + "\" as a file and as a folder"
                             : "the package holds \"" + path + "\" twice");
        if (!header.sizeKnown)
            refuse(name, "it declares no size");
        PlannedFile planned;
        planned.entryName = name;
        planned.path = path;
        planned.entry = entry;
        planned.size = header.size;
        // With no permission bits, the mode falls back to 0644; bits above 0777, such as setuid,
        // are dropped.
        planned.mode = header.permissions & 0777 ? header.permissions & 0777 : 0644;
        planned.mtimeKnown = header.mtimeKnown;
        planned.mtime = header.mtime;
        plan.files.push_back(std::move(planned));
    }

    // Folders, parents before their children (a parent sorts before them).
    std::vector<std::string> folders() const {
        std::vector<std::string> out;
        for (const auto& [path, kind] : kinds_)
            if (kind == Kind::Folder)
                out.push_back(path);
        return out;
    }

private:
    const long nameMax_;
    const long pathMax_;
    const std::size_t folderLength_;
    std::map<std::string, Kind> kinds_;
};

// What is on disk where the package puts something: nothing, or the same kind.
class Disk {
public:
    Disk(const InstallFolder& root, const std::string& folder) : root_(root), folder_(folder) {
        NodeInfo self;
        // The folder's volume is recorded so that look can refuse any path that lies on another
        // file system.
        if (!root.lookSelf(self))
            throw InstallFailure{"cannot examine folder " + folder + ": " + systemText(errno)};
        volume_ = self.volume;
    }

    // Nothing when the path is free.
    std::optional<NodeInfo> look(const std::string& path) const {
        NodeInfo info;
        if (root_.look(path, info)) {
            if (info.volume != volume_)
                throw InstallFailure{"cannot install " + path +
                                     ": it lies on another file system than " + folder_};
            return info;
        }
        // Only "does not exist" counts as free; any other failure, such as denied access, stops
        // the plan.
        if (errno != ENOENT)
            throw InstallFailure{"cannot examine " + path + ": " + systemText(errno)};
        return std::nullopt;
    }

    void checkWritable(const std::string& path) const {
        if (!root_.writable(path))
            throw InstallFailure{"cannot write in folder " + (path.empty() ? folder_ : path) +
                                 ": " + systemText(errno)};
    }

    void checkSpace(const PackagePlan& plan) const {
        const std::optional<FreeSpace> space = root_.freeSpace();
        if (!space)
            return; // nothing to go by; a full disk still stops the staging cleanly
        const std::uint64_t block = space->block;
        // Each file rounded up to whole blocks, a block per folder, and room
        // for the journal and the file system's own records.
        std::uint64_t need = 1 << 20;
        for (const PlannedFile& file : plan.files)
            need = saturatingAdd(need, saturatingAdd(file.size, block - 1) / block * block);
        need = saturatingAdd(need, plan.newFolders.size() * block);
        if (need > space->bytes)
            throw InstallFailure{"not enough free space in " + folder_ + ": the package needs " +
                                 std::to_string(need) + " bytes, " + std::to_string(space->bytes) +
                                 " are free"};
        // One node per file and new folder, plus 8 spare; this is checked only where the file
        // system limits nodes.
        const std::uint64_t nodes = plan.files.size() + plan.newFolders.size() + 8;
        if (space->nodesLimited && nodes > space->nodes)
            throw InstallFailure{"not enough free space in " + folder_ + ": the package needs " +
                                 std::to_string(nodes) + " new files, " +
                                 std::to_string(space->nodes) + " are left"};
    }

private:
    const InstallFolder& root_;
    const std::string folder_;
    std::uint64_t volume_ = 0;
};

} // namespace

PackagePlan planPackage(const std::string& archivePath, const InstallFolder& root,
                        const std::string& folder) {
    PackagePlan plan;
    Names names(root, folder);
    {
        // The reader sits in its own scope, so it is closed before the disk is examined; entry
        // counts every header read, folders included.
        PackageReader reader(archivePath);
        EntryHeader header;
        for (std::size_t entry = 0; reader.next(header); ++entry)
            names.add(header, entry, plan);
    }
    const Disk disk(root, folder);
    // "" is the installation folder itself, so top-level files and folders make it a receiving
    // folder.
    std::set<std::string> existing{""}; // folders on disk that receive something
    for (const std::string& path : names.folders()) {
        const std::optional<NodeInfo> found = disk.look(path);
        if (!found) {
            plan.newFolders.push_back(path);
            continue;
        }
        // Kind Link is tested first, so a link is refused even when it points to a folder.
        if (found->kind == NodeKind::Link)
            throw InstallFailure{"cannot install below " + path + ": it is a link"};
        if (found->kind != NodeKind::Folder)
            throw InstallFailure{"cannot install below " + path + ": it is a file"};
        existing.insert(path);
    }
    std::set<std::string> receiving; // existing folders that get a new or replaced name
    // Only a parent that already exists is checked for writing; a parent that is itself new will
    // be created by the installation.
    for (const std::string& path : plan.newFolders)
        if (existing.count(parentOf(path)))
            receiving.insert(parentOf(path));
    for (PlannedFile& file : plan.files) {
        if (existing.count(parentOf(file.path)))
            receiving.insert(parentOf(file.path));
        const std::optional<NodeInfo> found = disk.look(file.path);
        if (!found)
            continue;
        if (found->kind == NodeKind::Folder)
            throw InstallFailure{"cannot replace folder " + file.path + " with a file"};
        file.replaces = true;
        // Only a regular file passes its mode on; a replaced non-folder of another kind takes the
        // package's mode.
        if (found->kind == NodeKind::File) {
            file.mode = found->mode;
            file.keepMode = true;
        }
    }
    // The set holds each folder once, and every lookup has already passed before any writability
    // check runs.
    for (const std::string& path : receiving)
        disk.checkWritable(path);
    disk.checkSpace(plan);
    return plan;
}

} // namespace kv::updater
