#include "updater/core/installation.h"

#include "updater/core/remove_entries.h"

namespace kv::updater {

UnzipResult installPackage(const std::string& folder, std::vector<std::string> removeList,
                           const std::function<void()>& pump) {
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    UnzipResult result = unzipPackage(prefix + kPackageFileName, prefix, pump);
    if (!result.ok)
        return result;
    // Removal comes last, so a listed name that the package also holds goes too.
    removeList.push_back(kPackageFileName);
    removeEntries(prefix, removeList);
    return result;
}

} // namespace kv::updater
