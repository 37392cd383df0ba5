#pragma once
#include <string>
#include <string_view>

namespace kv::history {

// A file path stored as folder and name, so the name can be searched on its
// own and the path is not kept twice. The folder keeps its last separator:
// folder + name is always the path again, byte for byte.
struct PathParts {
    std::string folder; // up to and including the last "/"; empty when there is none
    std::string name;   // after the last "/"
};

PathParts splitPath(std::string_view path);

// The folder as the user sees it: without the last separator, except for "/".
std::string shownFolder(std::string_view storedFolder);

} // namespace kv::history
