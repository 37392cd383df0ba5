#pragma once
#include <string>
#include <string_view>

namespace kv::settings {

// The names a writer gives its temporaries beside the target:
// "<target>.tmp<pid>-<attempt>", so the next write can tell whose they are.
std::string temporaryPrefix(const std::string& target);
std::string temporaryName(const std::string& target, unsigned long pid, int attempt);

// The writer's process id in "<pid>-<attempt>" (the rest after the prefix),
// or 0 when the text is not of that form.
unsigned long writerOf(std::string_view rest);

} // namespace kv::settings
