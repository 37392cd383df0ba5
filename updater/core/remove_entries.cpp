#include "updater/core/remove_entries.h"

#include <filesystem>

#include "updater/core/entry_name.h"
#include "updater/core/install_folder.h"

namespace fs = std::filesystem;

namespace kv::updater {

bool deleteFolder(const std::string& path) {
    std::error_code ec;
    fs::remove_all(nativePath(path), ec);
    return !ec;
}

void removeEntries(const std::string& folder, const std::vector<std::string>& names) {
    std::error_code ec;
    const fs::path base = fs::canonical(nativePath(folder), ec);
    if (ec)
        return;
    for (const std::string& name : names) {
        const RelativeName resolved = resolveRelativeName(name);
        if (!resolved.ok())
            continue;
        fs::path path = base;
        bool throughLink = false;
        for (std::size_t i = 0; i + 1 < resolved.parts.size() && !throughLink; ++i) {
            path /= nativePath(resolved.parts[i]);
            // Only real folders lead on; a link could point anywhere.
            throughLink = !fs::is_directory(fs::symlink_status(path, ec));
        }
        if (throughLink)
            continue;
        path /= nativePath(resolved.parts.back());
        const fs::file_status status = fs::symlink_status(path, ec);
        if (fs::is_directory(status))
            fs::remove_all(path, ec);
        else if (fs::exists(status))
            fs::remove(path, ec);
    }
}

} // namespace kv::updater
