#pragma once
#include <array>
#include <string_view>

#include "common/platform/file_version.h"

namespace kv::updater {

// A version text: exactly four parts separated by ".", each a decimal integer.
struct VersionText {
    enum class Kind {
        Parsed,       // four decimal parts
        NotFourParts, // never matches anything
        NotNumeric,   // four parts, one of them not a decimal integer
    };
    Kind kind = Kind::NotFourParts;
    std::array<long, 4> parts{};
};

// Leading and trailing blanks of the whole text are ignored, as the document
// reader gives element texts without them.
VersionText parseVersionText(std::string_view text);

// True when the text's version is lower than or equal to the installed one,
// comparing the parts as numbers. A text that is not four decimal parts: false.
bool geUpdateVersion(std::string_view text, const kv::FileVersion& clientVersion);

} // namespace kv::updater
