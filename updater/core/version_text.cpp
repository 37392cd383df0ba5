/*
 * Parses dotted four-part version texts and compares them with the installed FileVersion.
 * readDecimal admits only plain digits. parseVersionText separates a wrong part count from a
 * non-numeric part, and geUpdateVersion treats both as no match.
 */
#include "updater/core/version_text.h"

#include "common/text/split_text.h"
#include "common/text/trim.h"

namespace kv::updater {

namespace {

// Nine digits at most, so that the value always fits a long.
bool readDecimal(const std::string& part, long& value) {
    // 999,999,999 fits even a 32-bit long. Signs, blanks and empty parts are refused.
    if (part.empty() || part.size() > 9)
        return false;
    value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

VersionText parseVersionText(std::string_view text) {
    VersionText result;
    const std::vector<std::string> parts = kv::splitText(kv::trimText(text), ".");
    // Any count other than four stays NotFourParts, with all parts zero.
    if (parts.size() != 4)
        return result;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!readDecimal(parts[i], result.parts[i])) {
            result.kind = VersionText::Kind::NotNumeric;
            return result;
        }
    }
    result.kind = VersionText::Kind::Parsed;
    return result;
}

bool geUpdateVersion(std::string_view text, const kv::FileVersion& clientVersion) {
    const VersionText version = parseVersionText(text);
    if (version.kind != VersionText::Kind::Parsed)
        return false;
    const long installed[4] = {clientVersion.major, clientVersion.minor, clientVersion.release,
                               clientVersion.build};
    for (std::size_t i = 0; i < 4; ++i) {
        if (version.parts[i] != installed[i])
            return version.parts[i] < installed[i];
    }
    return true;
}

} // namespace kv::updater
