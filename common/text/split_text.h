#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Splits at every exact, case-sensitive occurrence of the separator, left to
// right. Every piece counts, empty ones too, and none is trimmed. An empty text
// gives no pieces; a text without the separator gives itself; a text ending with
// the separator gives a last, empty piece. An empty separator never matches.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);

} // namespace kv
