#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::updater {

// The parts of a name that is to stay inside a folder. Both "/" and "\" count
// as separators (packages are made on Windows); empty and "." parts drop out.
// Refused, with the reason in `refusal`: an empty name, an absolute name, a
// drive letter, any ".." part, or a part that a Windows file system would read
// as another name (dots and blanks only, or a ':' first).
struct RelativeName {
    std::vector<std::string> parts;
    std::string refusal;
    bool outside = false; // refused because it reaches outside the folder
    bool ok() const { return refusal.empty(); }
};
RelativeName splitRelativeName(std::string_view name);

// Like splitRelativeName, but a ".." part takes back the part before it: of
// the ".." parts only one that climbs above the folder is refused, and so is
// a name that comes to the folder itself.
RelativeName resolveRelativeName(std::string_view name);

// One name part as a Windows file system takes it, for comparing names: ASCII
// letters in lower case (it folds case), cut at a ':' (the rest names a
// stream of the same file), trailing dots and blanks dropped (it ignores them).
std::string comparableName(std::string_view part);
bool sameName(std::string_view a, std::string_view b);

// Whether a name at the top of the installation folder is, or may stand for,
// one of the user's own files there, which no update may write or remove: the
// settings file and its writer's temporaries, the upload history with the
// database's companion files and the damaged copies moved aside. Compared as
// a Windows file system compares names (comparableName), since the same
// package and removal list go to Windows installations.
bool isUserDataName(std::string_view topPart);

} // namespace kv::updater
