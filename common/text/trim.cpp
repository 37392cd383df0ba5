/*
 * Trims by moving two indices inward from both ends; an all-blank text leaves them equal and gives
 * an empty string.
 */
#include "common/text/trim.h"

namespace kv {

namespace {
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
} // namespace

std::string trimText(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

} // namespace kv
