#pragma once
#include <string>

#include "common/platform/file_version.h"
#include "updater/core/update_document.h"

namespace kv::updater {

// The work of the check thread: fetch the document and walk it.
CheckResult checkUpdate(const std::string& url, const kv::FileVersion& clientVersion);

} // namespace kv::updater
