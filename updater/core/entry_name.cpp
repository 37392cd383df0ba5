/*
 * Turns archive entry names into checked relative parts, and compares name parts the way a Windows
 * file system would. split does the work for both splitRelativeName and resolveRelativeName; the
 * flag decides whether a ".." part may take back the part before it. comparableName folds case,
 * cuts at a ':' and drops trailing dots and blanks. split uses it to refuse parts that would
 * collapse, and isUserDataName applies it before matching a top-level name against the client's
 * own names and the short names that may stand for them.
 */
#include "updater/core/entry_name.h"

#include <string>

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
        result.outside = true;
        return result;
    }
    const unsigned char first = static_cast<unsigned char>(name.front());
    if (name.size() >= 2 && name[1] == ':' && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z')) {
        result.refusal = "drive letter";
        result.outside = true;
        return result;
    }
    std::size_t start = 0;
    // The test is <= and not <, so a trailing separator yields one last empty part, which drops
    // out. For "a/b/", the parts "a" and "b" are kept, then start becomes 4, gives an empty part,
    // and 5 ends the loop.
    while (start <= name.size()) {
        std::size_t stop = name.find_first_of("/\\", start);
        if (stop == std::string_view::npos)
            stop = name.size();
        const std::string_view part = name.substr(start, stop - start);
        // When resolving, "a/../b" gives {"b"}. For "../a" or "a/../..", nothing is left to take
        // back, so the next branch refuses them and marks them outside.
        if (part == ".." && climbing && !result.parts.empty()) {
            result.parts.pop_back();
        } else if (part == "..") {
            result.refusal = "leads out of the folder";
            // Without resolving, ".." anywhere is refused, wherever it leads.
            result.outside = climbing;
            result.parts.clear();
            return result;
        } else if (!part.empty() && part != "." && comparableName(part).empty()) {
            // Windows reads such a part ("...", " ", ":x") as another name.
            result.refusal = "the name part \"" + std::string(part) + "\" names no file of its own";
            result.parts.clear();
            return result;
        } else if (!part.empty() && part != ".")
            result.parts.emplace_back(part);
        start = stop + 1;
    }
    // When resolving, "a/.." leaves no parts and is refused here. Without resolving, a name made
    // only of "." parts and separators comes back with no parts and no refusal.
    if (climbing && result.parts.empty())
        result.refusal = "names the folder itself";
    return result;
}

} // namespace

RelativeName splitRelativeName(std::string_view name) { return split(name, false); }

RelativeName resolveRelativeName(std::string_view name) { return split(name, true); }

std::string comparableName(std::string_view part) {
    // For example, "Setting.INI. :x" is cut to "Setting.INI. " at the ':', loses its trailing
    // blank and dot, and becomes "setting.ini". A part made only of dots and blanks, or one
    // starting with ':', comes out empty.
    part = part.substr(0, part.find(':'));
    while (!part.empty() && (part.back() == '.' || part.back() == ' '))
        part.remove_suffix(1);
    std::string out(part);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

bool sameName(std::string_view a, std::string_view b) {
    return comparableName(a) == comparableName(b);
}

namespace {

// The names as the client writes them, in lower case. The settings writer's
// temporaries are "<target>.tmp<pid>-<attempt>" (client/settings/temporary_name.h);
// the history's damaged copies are "upload_history.db.damaged-<time>".
constexpr std::string_view kExact[] = {"setting.ini", "upload_history.db",
                                       "upload_history.db-wal", "upload_history.db-shm",
                                       "upload_history.db-journal"};
constexpr std::string_view kPrefixes[] = {"setting.ini.tmp", "upload_history.db.damaged-"};

// A short (8.3) name Windows may give a long one, "SETTIN~1.INI": any part with
// a '~' after one to six characters that begin one of the names above.
bool mayBeShortName(const std::string& name) {
    // "settin~1.ini" has its '~' at 6, and "settin" begins "setting.ini", so it counts. A '~' at 0
    // or after position 6 never does.
    const std::size_t tilde = name.find('~');
    if (tilde == std::string::npos || tilde == 0 || tilde > 6)
        return false;
    const std::string_view start = std::string_view(name).substr(0, tilde);
    for (const std::string_view exact : kExact)
        if (exact.substr(0, start.size()) == start)
            return true;
    return false;
}

} // namespace

bool isUserDataName(std::string_view topPart) {
    // Folded first, so "SETTING.INI." and "Upload_History.db:s" match exactly. The prefixes catch
    // "setting.ini.tmp123-1" and the damaged history copies.
    const std::string name = comparableName(topPart);
    for (const std::string_view exact : kExact)
        if (name == exact)
            return true;
    for (const std::string_view prefix : kPrefixes)
        if (std::string_view(name).substr(0, prefix.size()) == prefix)
            return true;
    return mayBeShortName(name);
}

} // namespace kv::updater
