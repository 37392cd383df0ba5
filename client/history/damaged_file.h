#pragma once
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

namespace kv::history {

// Moves a damaged database aside together with its "-wal" and "-shm" files,
// renamed "<path>.damaged-YYYYMMDD-HHMMSS" (local time `now`, "-2", "-3" ...
// added when that name is taken) plus the same suffixes, so that whatever the
// files still hold stays on disk beside the new one. Returns the new name of
// the database file. Throws HistoryError when the database is no regular file
// or a file cannot be moved; a "-wal" left in place would be read into the new
// database, so that too is an error.
std::string moveDamagedAside(const std::string& path, std::time_t now);

// The naming both systems' moves share: the first of "<path>.damaged-" plus
// `local` as YYYYMMDD-HHMMSS, then that with "-2", "-3" ..., that neither
// exists (as `exists` says) nor has a "-wal" or "-shm" file.
std::string freeDamagedName(const std::string& path, const std::tm& local,
                            const std::function<bool(const std::string&)>& exists);

// The first bytes of what lies at the path, looked at without waiting on it
// (a FIFO would hold an open up for good). Paths are UTF-8, as SQLite takes them.
struct FileStart {
    enum class Kind { Absent, NotRegular, Regular };
    Kind kind = Kind::Absent; // Absent: missing, or unreadable (opening says which)
    std::string bytes;        // Regular: at most `count` bytes from the start
};
FileStart readFileStart(const std::string& path, std::size_t count);

} // namespace kv::history
