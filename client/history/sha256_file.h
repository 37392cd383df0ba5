#pragma once
#include <string>

namespace kv::history {

// SHA-256 of a file's content as 64 lower-case hex digits, read in blocks so a
// file of any size costs little memory. Meant for a worker thread: a large file
// takes a while (the window must not wait for it). Throws FileHashError for a
// missing or unreadable file and for a name that holds no regular file; a FIFO
// or device is refused at once, never waited on or read.
std::string sha256File(const std::string& path);

} // namespace kv::history
