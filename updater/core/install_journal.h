#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::updater {

// The record of one installation, written before the first change in the
// installation folder and removed when the last one is done. A run that finds
// it knows that an earlier one was stopped part-way, and what to undo.
struct InstallJournal {
    // Folders the replacement creates, parents before children.
    std::vector<std::string> newFolders;
    struct File {
        std::size_t index = 0; // names its staged copy and its backup
        bool replaces = false; // something was there and is moved aside first
        std::string path;      // relative to the installation folder
    };
    std::vector<File> files; // in the order they are put in place
    // Names removed after the files are in place, each moved into the staging
    // folder (as far as it is there) until the installation is done.
    struct Removal {
        std::size_t index = 0; // names its copy in the staging folder
        std::string path;      // relative to the installation folder
    };
    std::vector<Removal> removals; // in the order they are removed
};

std::string formatJournal(const InstallJournal& journal);
// Nothing for a text that formatJournal did not write whole, or that names a
// path outside the installation folder.
std::optional<InstallJournal> parseJournal(std::string_view text);

} // namespace kv::updater
