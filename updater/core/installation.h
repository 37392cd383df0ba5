#pragma once
#include <functional>
#include <string>
#include <vector>

#include "updater/core/unzip_package.h"

namespace kv::updater {

inline constexpr const char* kPackageFileName = "update.zip";

// The installation step: extract folder/update.zip over folder; when that
// worked, remove the listed names and then the package itself. The result is
// the extraction's.
UnzipResult installPackage(const std::string& folder, std::vector<std::string> removeList,
                           const std::function<void()>& pump = {});

} // namespace kv::updater
