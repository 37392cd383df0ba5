#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace kv::updater {

// What a name in a folder is, links not followed.
enum class NodeKind { File, Folder, Link, Other };

struct NodeInfo {
    NodeKind kind = NodeKind::Other;
    unsigned mode = 0;        // permission bits; 0 where the system has none
    std::uint64_t volume = 0; // the file system it lies on
};

struct FreeSpace {
    std::uint64_t block = 4096; // the unit files are allocated in
    std::uint64_t bytes = 0;    // what an unprivileged writer may still use
    std::uint64_t nodes = 0;    // files that may still be created; 0: no such limit
    bool nodesLimited = false;
};

// A file being written, closed with its owner.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    OutputFile& operator=(OutputFile&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    bool isOpen() const;
    // Each gives false with errno set.
    bool write(const char* data, std::size_t size);
    bool setModified(const timespec& time);
    bool close();

private:
    friend class InstallFolder;
    std::intptr_t handle_ = -1;
};

// One folder the installation works in, and the file operations it needs on
// names inside it ("/"-separated, relative). Where the system has them, the
// folder is held open and every name resolved from it (the *at calls), so a
// folder swapped for a link after the checks is not followed; elsewhere the
// folder's path is kept and names are joined to it. Operations give false
// with errno set, so callers word their messages alike on every system.
class InstallFolder {
public:
    InstallFolder() = default;
    InstallFolder(InstallFolder&& other) noexcept;
    InstallFolder& operator=(InstallFolder&& other) noexcept;
    InstallFolder(const InstallFolder&) = delete;
    InstallFolder& operator=(const InstallFolder&) = delete;
    ~InstallFolder();

    // The folder at path, which must be a folder; not open (errno set) when
    // it cannot be opened. A child is opened only when it is a real folder.
    static InstallFolder open(const std::string& path);
    InstallFolder child(const std::string& name) const;
    bool isOpen() const;

    bool look(const std::string& name, NodeInfo& info) const; // ENOENT: nothing there
    bool lookSelf(NodeInfo& info) const;
    bool makeFolder(const std::string& name, unsigned mode) const;
    bool removeFile(const std::string& name) const;
    bool removeFolder(const std::string& name) const; // ENOTEMPTY or EEXIST: not empty
    // Moves a name within or between folders of the same file system,
    // replacing a file at the destination.
    static bool move(const InstallFolder& from, const std::string& fromName,
                     const InstallFolder& to, const std::string& toName);
    // Moves a file, folder or link (itself) to a name that is free, within or
    // between folders of the same file system.
    static bool moveToFree(const InstallFolder& from, const std::string& fromName,
                           const InstallFolder& to, const std::string& toName);
    // Deletes name and, for a real folder, everything below it; links are
    // deleted themselves, never followed, and another file system mounted
    // below is not entered. Nothing there is a success.
    bool removeTree(const std::string& name) const;
    // A new file; refused when anything, a link included, has the name.
    // mode gives the new file's bits (the creation mask applies unless exact).
    OutputFile create(const std::string& name, unsigned mode, bool exact) const;
    bool readAll(const std::string& name, std::string& text) const;
    // Whether the user may create and remove names in the folder name ("" itself).
    bool writable(const std::string& name) const;
    std::optional<FreeSpace> freeSpace() const;
    long nameMax() const; // bytes of one name part
    long pathMax() const; // bytes of a whole path, its terminating zero included

private:
    std::intptr_t handle_ = -1;
#ifdef _WIN32
    std::wstring path_;
#endif
};

// The path for the standard library's file functions: on Windows narrow
// paths are in the ANSI code page, which std::filesystem would read as UTF-8.
std::filesystem::path nativePath(const std::string& path);

// The folder as an absolute path without a trailing separator.
std::string absoluteFolder(std::string folder);

// The path by which the system's functions for program files (the version
// record's reader) reach name ("/"-separated) in the absolute folder.
std::string programPath(const std::string& folder, const std::string& name);

} // namespace kv::updater
