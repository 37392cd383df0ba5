#include "updater/core/check_update.h"

#include "updater/core/document_fetch.h"

namespace kv::updater {

CheckResult checkUpdate(const std::string& url, const kv::FileVersion& clientVersion) {
    const std::optional<std::string> document = fetchUpdateDocument(url);
    if (!document)
        return {};
    return walkUpdateDocument(*document, clientVersion);
}

} // namespace kv::updater
