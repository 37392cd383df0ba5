#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Full path of the running program file.
std::string executablePath();
// The folder of the running program file, with its trailing separator.
std::string executableFolder();

// Splits a command line as Windows does for a program's arguments: blanks and
// tabs separate, double quotes group (a quoted path keeps its blanks), 2n
// backslashes before a quote give n backslashes, 2n+1 give n and a literal quote,
// and "" inside quotes is a literal quote.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// Starts the command line's program detached: a new session, the caller's
// environment and working directory, no inherited descriptors beyond the three
// standard ones. On Windows the line goes to CreateProcessA as given (no
// inherited handles, no console). True when the program was started.
bool startDetached(std::string_view commandLine);

} // namespace kv
