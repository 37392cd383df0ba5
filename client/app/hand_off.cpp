/*
 * Decides the hand-off to the update program at start, and quotes arguments so that a
 * Windows-style command line splits back into the same text.
 */
#include "client/app/hand_off.h"

namespace kv::app {

std::optional<std::string> handOffTarget(const std::vector<std::string>& args,
                                         const std::string& executableFolder,
                                         const std::function<bool(const std::string&)>& isFile) {
    if (!args.empty() && args.front() == kStartupArgument)
        return std::nullopt;
    std::string updater = executableFolder + kUpdaterName;
    if (!isFile(updater))
        return std::nullopt;
    return updater;
}

std::string quoteArgument(const std::string& text) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double only in front of a quote.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\'); // they stand before the closing quote
    quoted += '"';
    return quoted;
}

} // namespace kv::app
