#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv::app {

inline constexpr char kInstanceName[] = "moravin information technology kelvara";
inline constexpr char kStartupArgument[] = "startup";
// The update program's file, beside the client's.
#ifdef _WIN32
inline constexpr char kUpdaterName[] = "updater.exe";
#else
inline constexpr char kUpdaterName[] = "updater";
#endif

// True for an existing file (a folder does not count). The path is in the
// system's 8-bit code page, as kv::executableFolder gives it.
bool isExistingFile(const std::string& path);

// The hand-off at start: the update program's full path when the client must
// start it and end, nothing when the client runs in full. Only the first
// argument counts, and only when it is exactly "startup" (case and all);
// otherwise the update program is the file kUpdaterName in the client's folder
// (given with its trailing separator), if there is one.
std::optional<std::string>
handOffTarget(const std::vector<std::string>& args, const std::string& executableFolder,
              const std::function<bool(const std::string&)>& isFile = isExistingFile);

// One argument quoted for a Windows-style command line, so that
// kv::splitCommandLine gives back exactly the text: blanks, quotes and
// backslashes included.
std::string quoteArgument(const std::string& text);

} // namespace kv::app
