#pragma once
#include <functional>
#include <string>

namespace kv::updater {

struct UnzipResult {
    bool ok = false;
    std::string error; // the reader's own text, or why an entry was refused
};

// Extracts every entry of the ZIP archive below folder, creating the entries'
// folders and overwriting existing files. Only regular files and folders with
// relative names that stay inside the folder are accepted; all names and types
// are checked before anything is written. The data is checked against the
// CRCs while it is written under temporary names beside the targets, and only
// a wholly sound archive replaces anything: a damaged, incomplete or unsafe
// package leaves the folder as it was. A replaced file keeps its permission
// bits and is a new file (renamed over the old one), so a running program's
// file can be replaced. An archive without entries is a success. pump, when
// given, is called now and then so that a window stays responsive.
UnzipResult unzipPackage(const std::string& archivePath, std::string folder,
                         const std::function<void()>& pump = {});

} // namespace kv::updater
