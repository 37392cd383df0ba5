#pragma once

namespace kv::history {

class Database;

// The layout this client writes, kept in PRAGMA user_version. A later client
// adds a step to ensureSchema for each new version; an older client refuses a
// newer file rather than guess at it.
inline constexpr int kSchemaVersion = 1;

// Creates the tables of a new file, or brings an older file up to date, in one
// transaction. Throws HistoryError for a file of a newer version.
void ensureSchema(Database& db);

} // namespace kv::history
