/*
 * Checks a signed update document before anything in it is used. checkSignedDocument first
 * verifies the signify signature over the document's exact bytes, and only then parses the XML. It
 * requires a root whose product is kProductName, a valid expires date, a four-number version, and
 * a size and SHA-256 on each package entry. Every failure comes back as a SignedDocument carrying
 * a Refusal and a detail text, not as an exception; expiry is only flagged against the caller's
 * today. parseUpdateKeys turns key files into the keys that check uses, and throws on a bad one.
 */
#include "updater/core/signed_document.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <pugixml.hpp>
#include <stdexcept>

#include "common/text/trim.h"
#include "updater/core/version_text.h"

namespace kv::updater {

namespace {

// Only refusal and detail are set; version, packages and expired keep their defaults, so callers
// must test refusal before using them.
SignedDocument refused(Refusal refusal, std::string detail) {
    SignedDocument result;
    result.refusal = refusal;
    result.detail = std::move(detail);
    return result;
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The text of an element that holds exactly one text.
std::string onlyText(const pugi::xml_node& element) {
    // No child, a second child (text split by a comment or a nested element), or a child that is
    // neither text nor CDATA all give the empty string rather than a partial text.
    const pugi::xml_node first = element.first_child();
    if (!first || first.next_sibling() ||
        (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata))
        return {};
    return kv::trimText(first.value());
}

} // namespace

// The shape is tested before conversion: ten characters, dashes at offsets 4 and 7, digits
// elsewhere. Each from_chars below therefore sees only digits.
std::optional<CalendarDate> parseIsoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !allDigits(text.substr(0, 4)) ||
        !allDigits(text.substr(5, 2)) || !allDigits(text.substr(8, 2)))
        return std::nullopt;
    CalendarDate date;
    std::from_chars(text.data(), text.data() + 4, date.year);
    std::from_chars(text.data() + 5, text.data() + 7, date.month);
    std::from_chars(text.data() + 8, text.data() + 10, date.day);
    // std::chrono rejects values the shape test lets through, such as month 13, day 00, or the
    // 29th of February outside a leap year.
    const std::chrono::year_month_day day{std::chrono::year(date.year),
                                          std::chrono::month(unsigned(date.month)),
                                          std::chrono::day(unsigned(date.day))};
    if (!day.ok())
        return std::nullopt;
    return date;
}

CalendarDate todayUtc() {
    // system_clock counts UTC, so flooring to whole days gives the UTC calendar day, not the local
    // one.
    const std::chrono::year_month_day day{
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    return {int(day.year()), int(unsigned(day.month())), int(unsigned(day.day()))};
}

std::optional<PackageSeal> readPackageSeal(std::string_view sizeText, std::string_view sha256Text) {
    PackageSeal seal;
    // At most 19 digits: 19 nines is still below 2^64, so from_chars into the 64-bit size cannot
    // overflow. Leading zeros are accepted.
    if (!allDigits(sizeText) || sizeText.size() > 19)
        return std::nullopt;
    std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), seal.size);
    if (sha256Text.size() != 64)
        return std::nullopt;
    for (const char c : sha256Text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return std::nullopt;
        // Upper-case digits are folded to lower case so the stored digest has a single spelling.
        seal.sha256 += (c >= 'A' && c <= 'F') ? char(c - 'A' + 'a') : c;
    }
    return seal;
}

SignedDocument checkSignedDocument(std::string_view document, std::string_view signatureFile,
                                   std::span<const SignifyPublicKey> keys, CalendarDate today) {
    // The signature is checked over the raw bytes before any XML parsing, so an altered or
    // unsigned document never reaches the parser.
    switch (checkSignature(document, signatureFile, keys)) {
    case SignatureCheck::Valid:
        break;
    case SignatureCheck::Malformed:
        return refused(Refusal::Signature, "the signature file is not a signify signature");
    case SignatureCheck::UnknownKey:
        return refused(Refusal::Signature, "signed with a key this program does not know");
    case SignatureCheck::Invalid:
        return refused(Refusal::Signature, "the signature does not match the update information");
    }
    // Signed by the publisher from here on; what it lacks is a publishing error.
    pugi::xml_document xml;
    if (!xml.load_buffer(document.data(), document.size()) || !xml.document_element())
        return refused(Refusal::Incomplete, "the signed update information is not well formed");
    const pugi::xml_node root = xml.document_element();
    // A missing attribute reads as an empty string, so it fails the comparison and the message
    // quotes an empty name.
    const std::string_view product = root.attribute("product").value();
    if (product != kProductName)
        return refused(Refusal::Product,
                       "it is for the product \"" + std::string(product) + "\"");
    const std::optional<CalendarDate> expires = parseIsoDate(root.attribute("expires").value());
    if (!expires)
        return refused(Refusal::Incomplete, "no valid \"expires\" date");
    SignedDocument result;
    // The defaulted ordering compares year, then month, then day. The expires day itself is still
    // valid; only a later today sets expired, and such a document is returned without a refusal.
    result.expired = today > *expires;
    for (pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element)
            continue;
        // Only the first version element is kept. Every other element is treated as a container
        // whose element children are package entries.
        if (std::strcmp(child.name(), "version") == 0) {
            if (result.version.empty())
                result.version = onlyText(child);
            continue;
        }
        for (pugi::xml_node entry : child.children()) {
            if (entry.type() != pugi::node_element)
                continue;
            const std::optional<PackageSeal> seal =
                readPackageSeal(entry.attribute("size").value(), entry.attribute("sha256").value());
            // One unsound entry refuses the whole document. This runs before the version check, so
            // it is the refusal reported when both are wrong.
            if (!seal)
                return refused(Refusal::Incomplete, "a package entry without a sound size and sha256");
            result.packages.push_back(*seal);
        }
    }
    // Checked after the walk, so a document with no version element, or an empty one, is refused
    // here.
    if (parseVersionText(result.version).kind != VersionText::Kind::Parsed)
        return refused(Refusal::Incomplete, "no \"version\" of four numbers");
    return result;
}

std::vector<SignifyPublicKey> parseUpdateKeys(std::span<const std::string_view> keyFiles) {
    std::vector<SignifyPublicKey> keys;
    for (const std::string_view file : keyFiles) {
        std::string why;
        // The parser's reason and the file's first line (its comment line) go into the exception
        // to identify the failing key file.
        const std::optional<SignifyPublicKey> key = parsePublicKey(file, &why);
        if (!key)
            throw std::runtime_error("not a signify public key (" + why + "): " +
                                     std::string(file.substr(0, file.find('\n'))));
        keys.push_back(*key);
    }
    return keys;
}

} // namespace kv::updater
