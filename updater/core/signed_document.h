#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/core/refusal.h"
#include "updater/core/signify.h"

namespace kv::updater {

// The product name a signed update document must carry on its root.
inline constexpr std::string_view kProductName = "kelvara";
// The signature's size limit: a signify signature file is about 150 bytes.
inline constexpr std::size_t kMaxSignatureBytes = 4 * 1024;

struct CalendarDate {
    int year = 0, month = 0, day = 0;
    friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;
};
// "YYYY-MM-DD" naming a real day; nothing otherwise.
std::optional<CalendarDate> parseIsoDate(std::string_view text);
CalendarDate todayUtc();

// What a signed package entry promises of its package.
struct PackageSeal {
    std::uint64_t size = 0;
    std::string sha256; // 64 lower-case hexadecimal digits
};
// The entry's "size" and "sha256" attributes; nothing unless both are sound.
std::optional<PackageSeal> readPackageSeal(std::string_view sizeText, std::string_view sha256Text);

struct SignedDocument {
    Refusal refusal = Refusal::None; // Signature, Product or Incomplete
    std::string detail;              // for the message's second line
    bool expired = false;            // past its last valid day (refusal None)
    std::string version;             // the "version" element's text
    std::vector<PackageSeal> packages; // of every package entry, in document order
};

// The checks of a keyed updater before the document is walked: the signature
// file over the document's exact bytes with one of keys; then, the signature
// being good, a well-formed document whose root says product="kelvara" and
// expires="YYYY-MM-DD", that has a "version" element of four numbers, and
// whose package entries all carry a sound size and sha256.
SignedDocument checkSignedDocument(std::string_view document, std::string_view signatureFile,
                                   std::span<const SignifyPublicKey> keys, CalendarDate today);

// The update keys compiled into a program: public key files in signify's
// format. Throws std::runtime_error naming a file that is not one.
std::vector<SignifyPublicKey> parseUpdateKeys(std::span<const std::string_view> keyFiles);

} // namespace kv::updater
