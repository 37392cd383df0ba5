#pragma once
#include <string_view>
#include <vector>

namespace kv::updater {

// The public key files compiled into this program (KELVARA_UPDATE_KEYS at
// build time), in signify's format. Empty: an unkeyed build, which installs
// update documents as they come.
std::vector<std::string_view> builtInUpdateKeyFiles();

} // namespace kv::updater
