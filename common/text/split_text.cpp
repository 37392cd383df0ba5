/*
 * Splits text at each occurrence of a separator, scanning left to right from just past the
 * previous match.
 */
#include "common/text/split_text.h"

namespace kv {

std::vector<std::string> splitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        // Matches never overlap because the search resumes after the whole separator; "aaa" split
        // by "aa" gives "" and "a".
        start = at + separator.size();
    }
}

} // namespace kv
