#pragma once
#include "client/history/open_outcome.h"
#include "client/history/sqlite_db.h"

#include <ctime>
#include <memory>
#include <string>

namespace kv::history {

struct OpenedDatabase {
    std::unique_ptr<Database> db;
    OpenOutcome outcome;
};

// Opens the history file ready for use: checked for damage (quick_check; a
// file that is no database at all), writable, in WAL mode with
// synchronous=NORMAL, a busy timeout, and the current schema. A damaged file
// is moved aside (moveDamagedAside, named after `now`) and a new one started;
// the outcome says so. Throws HistoryError when the file cannot be opened or
// written (a read-only file or folder, a folder that is no folder, a file of a
// newer client); such a file is left exactly as it was.
OpenedDatabase openHistoryDatabase(const std::string& path, std::time_t now);

} // namespace kv::history
