#include "updater/core/entry_name.h"

namespace kv::updater {

namespace {

RelativeName split(std::string_view name, bool climbing) {
    RelativeName result;
    if (name.empty()) {
        result.refusal = "empty name";
        return result;
    }
    if (name.front() == '/' || name.front() == '\\') {
        result.refusal = "absolute name";
        return result;
    }
    const unsigned char first = static_cast<unsigned char>(name.front());
    if (name.size() >= 2 && name[1] == ':' && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z')) {
        result.refusal = "drive letter";
        return result;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t stop = name.find_first_of("/\\", start);
        if (stop == std::string_view::npos)
            stop = name.size();
        const std::string_view part = name.substr(start, stop - start);
        if (part == ".." && climbing && !result.parts.empty()) {
            result.parts.pop_back();
        } else if (part == "..") {
            result.refusal = "leads out of the folder";
            result.parts.clear();
            return result;
        } else if (!part.empty() && part != ".")
            result.parts.emplace_back(part);
        start = stop + 1;
    }
    if (climbing && result.parts.empty())
        result.refusal = "names the folder itself";
    return result;
}

} // namespace

RelativeName splitRelativeName(std::string_view name) { return split(name, false); }

RelativeName resolveRelativeName(std::string_view name) { return split(name, true); }

} // namespace kv::updater
