/*
 * Splits a path at its last "/" into folder and name, and turns a stored folder into the form the
 * window shows.
 */
#include "client/history/path_parts.h"

namespace kv::history {

PathParts splitPath(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {std::string(), std::string(path)};
    return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

std::string shownFolder(std::string_view storedFolder) {
    // The size check leaves "/" as it is, while "/tmp/" becomes "/tmp".
    if (storedFolder.size() > 1 && storedFolder.back() == '/')
        storedFolder.remove_suffix(1);
    return std::string(storedFolder);
}

} // namespace kv::history
