#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace kv::updater {

// A larger update document counts as not loaded.
inline constexpr std::size_t kMaxDocumentBytes = 1024 * 1024;

// "http://" + the update host fixed at build time + "/clientlastupdate", or the
// whole URL from KELVARA_UPDATE_URL when that is set (stand-in host, staging).
std::string updateUrl();

// GET of the document over plain http. Nothing when the fetch fails, the server
// answers with an error status, or the body exceeds maxBytes.
std::optional<std::string> fetchUpdateDocument(const std::string& url,
                                               std::size_t maxBytes = kMaxDocumentBytes);

} // namespace kv::updater
