#pragma once
#include <string>

#include "updater/core/installation.h"

namespace kv::updater {

// Why an installation stopped. Its text is shown to the user as it is, so it
// names the entry or path concerned; the kind picks the message before it.
struct InstallFailure {
    std::string text;
    InstallProblem problem = InstallProblem::Failed;
};

// The text of an errno value.
std::string systemText(int error);

} // namespace kv::updater
