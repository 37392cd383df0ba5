#pragma once
#include "client/settings/settings_error.h"
#include "client/settings/settings_sections.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The four operations on the settings file. Each one opens the file by `path`
// (the client always passes kSettingsPath, "./setting.ini", so the file lies in
// the current directory at the moment of the call), does its work and closes it
// before returning; nothing is cached between calls. Texts are 8-bit, in the
// ANSI code page. See IniDocument for the line conventions.
namespace kv::settings {

// A value reads back at most this many characters (bytes of the code page).
inline constexpr std::size_t kMaxValueLength = 2047;
// Key listing fills a buffer of this size: every key and a zero byte, plus the
// zero byte that ends the list. Keys that no longer fit are not listed.
inline constexpr std::size_t kKeyListBufferSize = 16384;

// Whether two section or key names are the same to the file: ASCII letters
// compare without regard to case, every other byte exactly. The names are
// walked character by character in the ANSI code page, so the trail byte of a
// double-byte character (GBK: 0x40-0xFE) is never folded, even where it has
// the value of a letter.
bool sameName(std::string_view a, std::string_view b);

// The stored value, trimmed, unquoted and cut to kMaxValueLength; the default
// when the file, the section or the key is missing (or the file cannot be read,
// or the name holds a folder, FIFO or device rather than a file).
std::string readValue(const std::string& path, std::string_view section, std::string_view key,
                      std::string_view defaultValue);

// Creates or replaces the entry; creates the file if needed. The file is
// replaced atomically. Throws SettingsWriteError ("Unable to write to <path>")
// when the file cannot be written, and SettingsFormatError, before anything is
// touched, for a name or value the format cannot hold.
void writeValue(const std::string& path, std::string_view section, std::string_view key,
                std::string_view value);

// The section's keys in file order, as many as fit the listing buffer; empty
// when the file or the section is missing.
std::vector<std::string> listKeys(const std::string& path, std::string_view section);

// Removes the entry if present. Reports nothing: when the file cannot be
// written the entry simply stays.
void deleteKey(const std::string& path, std::string_view section, std::string_view key) noexcept;

} // namespace kv::settings
