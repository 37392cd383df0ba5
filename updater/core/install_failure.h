#pragma once
#include <string>

namespace kv::updater {

// Why an installation stopped. Its text is shown to the user as it is, so it
// names the entry or path concerned.
struct InstallFailure {
    std::string text;
};

// The text of an errno value.
std::string systemText(int error);

} // namespace kv::updater
