/*
 * Decides what an update check yields, optionally gated by a detached signature. checkUpdate
 * fetches the document and, when keys are given, its ".sig" companion, then passes both to
 * checkSignedUpdate; without keys the document is walked unchecked. checkSignedUpdate runs its
 * gates in a fixed order (signature and date, walk, expiry, version, package entry, size), so the
 * first failing gate names the refusal.
 */
#include "updater/core/check_update.h"

#include "updater/core/document_fetch.h"
#include "updater/core/version_text.h"

namespace kv::updater {

namespace {

// Every field other than outcome, refusal and detail keeps its default.
CheckResult refusedWith(Refusal refusal, std::string detail) {
    CheckResult result;
    result.outcome = usRefused;
    result.refusal = refusal;
    result.refusalDetail = std::move(detail);
    return result;
}

// Each of the four parsed parts is narrowed to std::uint16_t to fill the FileVersion.
kv::FileVersion versionOf(std::string_view text) {
    const VersionText parsed = parseVersionText(text);
    auto part = [&](int i) { return static_cast<std::uint16_t>(parsed.parts[i]); };
    return {part(0), part(1), part(2), part(3)};
}

std::string versionText(const kv::FileVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.release) + "." + std::to_string(v.build);
}

} // namespace

CheckResult checkSignedUpdate(std::string_view document, std::string_view signatureFile,
                              const kv::FileVersion& clientVersion,
                              std::span<const SignifyPublicKey> keys, CalendarDate today) {
    // Signature and date are checked before anything in the document is used.
    const SignedDocument signedDocument = checkSignedDocument(document, signatureFile, keys, today);
    if (signedDocument.refusal != Refusal::None)
        return refusedWith(signedDocument.refusal, signedDocument.detail);
    CheckResult result = walkUpdateDocument(document, clientVersion);
    // An unreachable server passes through unchanged, not as a refusal.
    if (result.outcome == usServerUnreachable)
        return result;
    if (signedDocument.expired)
        // Nothing of it is acted on; on the up-to-date path the user is only told.
        return refusedWith(result.outcome == usUpdateFound ? Refusal::Expired
                                                           : Refusal::ExpiredNotice,
                           "");
    // Outcomes without an update skip the version and package checks below.
    if (result.outcome != usUpdateFound)
        return result;
    const kv::FileVersion offered = versionOf(signedDocument.version);
    // An offered version equal to the installed one is never refused here.
    if (geUpdateVersion(signedDocument.version, clientVersion) && !(offered == clientVersion))
        return refusedWith(Refusal::OlderVersion, "offered " + versionText(offered) +
                                                      ", installed " + versionText(clientVersion));
    if (!result.package)
        return refusedWith(Refusal::Incomplete, "the package entry has no size and sha256");
    // The limit is 1 << 30 = 1073741824 bytes; exactly that size passes.
    if (result.package->size > kMaxPackageBytes)
        return refusedWith(Refusal::SizeOrHash,
                           "the package would be " + std::to_string(result.package->size) +
                               " bytes, more than the " + std::to_string(kMaxPackageBytes) +
                               " any update may have");
    // Set only after every gate has passed.
    result.signedVersion = offered;
    return result;
}

CheckResult checkUpdate(const std::string& url, const kv::FileVersion& clientVersion,
                        std::span<const SignifyPublicKey> keys, CalendarDate today) {
    const std::optional<std::string> document = fetchUpdateDocument(url);
    // A failed fetch yields a default-constructed result.
    if (!document)
        return {};
    // With no keys, no signature is fetched.
    if (keys.empty())
        return walkUpdateDocument(*document, clientVersion);
    // The fetch is capped at kMaxSignatureBytes; a failure refuses, naming the cap and the URL.
    const std::optional<std::string> signature = fetchUpdateDocument(url + ".sig", kMaxSignatureBytes);
    if (!signature)
        return refusedWith(Refusal::Signature, "no signature of at most " +
                                                   std::to_string(kMaxSignatureBytes) +
                                                   " bytes at " + url + ".sig");
    return checkSignedUpdate(*document, *signature, clientVersion, keys, today);
}

} // namespace kv::updater
