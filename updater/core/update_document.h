#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/file_version.h"
#include "updater/core/refusal.h"
#include "updater/core/signed_document.h"
#include "updater/core/update_state.h"

namespace kv::updater {

// What the check hands to the controller. downloadUrl and removeList are set
// only with usUpdateFound.
struct CheckResult {
    UpdateState outcome = usServerUnreachable;
    std::string downloadUrl;
    std::vector<std::string> removeList;
    // The chosen entry's "size" and "sha256", when both are sound.
    std::optional<PackageSeal> package;
    // A keyed check: the signed version of the client (with usUpdateFound),
    // or why the update is refused (with usRefused).
    std::optional<kv::FileVersion> signedVersion;
    Refusal refusal = Refusal::None;
    std::string refusalDetail;
};

// Walks an update document: the root's children in document order, the first
// decisive node wins (a "version" element that is not newer than the client,
// or the first applicable entry of a package list). A document that cannot be
// parsed, or whose content does not fit the format where the walk meets it,
// counts as not loaded (usServerUnreachable).
CheckResult walkUpdateDocument(std::string_view xml, const kv::FileVersion& clientVersion);

} // namespace kv::updater
