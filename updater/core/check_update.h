#pragma once
#include <span>
#include <string>

#include "common/platform/file_version.h"
#include "updater/core/signed_document.h"
#include "updater/core/update_document.h"

namespace kv::updater {

// The largest package any build accepts; a larger one is refused as it streams.
inline constexpr std::uint64_t kMaxPackageBytes = 1ull << 30;

// The work of the check thread: fetch the document and walk it. With keys
// (a keyed build) the document must come with a good signature at url +
// ".sig" and pass checkSignedDocument first; an expired document is never
// acted on, a package entry must carry its size and hash, and the signed
// version must not be older than the installed client. Without keys the
// document is walked as it comes.
CheckResult checkUpdate(const std::string& url, const kv::FileVersion& clientVersion,
                        std::span<const SignifyPublicKey> keys = {},
                        CalendarDate today = todayUtc());

// The keyed checks on a document and signature already fetched.
CheckResult checkSignedUpdate(std::string_view document, std::string_view signatureFile,
                              const kv::FileVersion& clientVersion,
                              std::span<const SignifyPublicKey> keys, CalendarDate today);

} // namespace kv::updater
