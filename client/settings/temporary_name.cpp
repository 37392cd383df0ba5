/*
 * Builds temporary names from the target, the writer's pid and an attempt number, and reads the
 * pid back out of such a name.
 */
#include "client/settings/temporary_name.h"

#include <cstdlib>

namespace kv::settings {

std::string temporaryPrefix(const std::string& target) {
    return target + ".tmp";
}

std::string temporaryName(const std::string& target, unsigned long pid, int attempt) {
    return temporaryPrefix(target) + std::to_string(pid) + "-" + std::to_string(attempt);
}

unsigned long writerOf(std::string_view rest) {
    const auto dash = rest.find('-');
    const auto digits = [](std::string_view text) {
        // At most nine digits, so strtoul below cannot overflow, and both the pid and the attempt
        // must be non-empty runs of digits.
        return !text.empty() && text.size() <= 9 &&
               text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // For "1234-0" this gives 1234; "1234", "12-x" and "1-2-3" give 0.
    if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) ||
        !digits(rest.substr(dash + 1)))
        return 0;
    return std::strtoul(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
}

} // namespace kv::settings
