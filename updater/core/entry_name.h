#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::updater {

// The parts of a name that is to stay inside a folder. Both "/" and "\" count
// as separators (packages are made on Windows); empty and "." parts drop out.
// Refused, with the reason in `refusal`: an empty name, an absolute name, a
// drive letter, or any ".." part.
struct RelativeName {
    std::vector<std::string> parts;
    std::string refusal;
    bool ok() const { return refusal.empty(); }
};
RelativeName splitRelativeName(std::string_view name);

// Like splitRelativeName, but a ".." part takes back the part before it, and
// only a name that climbs above the folder, or that comes to the folder itself,
// is refused.
RelativeName resolveRelativeName(std::string_view name);

} // namespace kv::updater
