#pragma once
#include <functional>
#include <string>

namespace kv::updater {

struct UnzipResult {
    bool ok = false;
    std::string error; // the reader's own text, or why an entry was refused
};

// Extracts every entry of the ZIP archive below folder, creating the entries'
// folders and overwriting existing files. The archive is checked whole first
// (names, types, and every entry's data against its CRC), so a damaged,
// incomplete or unsafe package changes nothing in the folder. Only regular
// files and folders with relative names that stay inside the folder are
// accepted. A replaced file keeps its permission bits and is unlinked and
// created anew (a running program's file can be replaced). An archive without
// entries is a success. pump, when given, is called now and then so that a
// window stays responsive.
UnzipResult unzipPackage(const std::string& archivePath, std::string folder,
                         const std::function<void()>& pump = {});

} // namespace kv::updater
