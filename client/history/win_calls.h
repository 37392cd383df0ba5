#pragma once
// What the Windows files of the store share: paths are UTF-8 (as SQLite takes
// them on Windows too) and go to the wide calls; errors are told in the
// system's words.
#include <string>
#include <windows.h>

namespace kv::history {

std::wstring widePath(const std::string& utf8);
std::string systemMessage(DWORD error);

} // namespace kv::history
