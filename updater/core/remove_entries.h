#pragma once
#include <string>
#include <vector>

namespace kv::updater {

// Deletes a folder and everything in it for good. True on success.
bool deleteFolder(const std::string& path);

// For each name, in order: the path below folder; a folder there is deleted
// whole, a file (or a link, itself) is deleted, anything else is skipped.
// Skipped too, silently: an empty or absolute name, a name that would climb out
// of the folder or name the folder itself (resolved against the folder's real
// path), and a name whose path passes through a link. Failures are ignored.
void removeEntries(const std::string& folder, const std::vector<std::string>& names);

} // namespace kv::updater
