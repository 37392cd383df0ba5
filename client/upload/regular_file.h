#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// Appends the whole content of the regular file at path to out and keeps room
// for `extra` more bytes, so a caller can close its part without a copy.
// Throws std::runtime_error when the path names anything but a regular file (a
// folder, a device, a pipe) or it cannot be opened or read. It never waits
// for a pipe's writer, and reads nothing from a device, which may never end.
void appendRegularFile(std::string& out, std::u16string_view path, std::size_t extra);

} // namespace kv
