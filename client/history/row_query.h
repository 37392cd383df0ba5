#pragma once
#include "client/history/history_row.h"

#include <string>
#include <string_view>

// The SQL that reads whole rows, and what turns a result row into a HistoryRow.
namespace kv::history {

class StatementUse;

// SELECT of every HistoryRow column from "history h", followed by `rest`
// (WHERE, ORDER BY, LIMIT ...).
std::string selectRows(std::string_view rest);

// The page and count statements for a filter's shape: a state (":state"),
// a file-name pattern (":pattern"), both or neither.
std::string pageSql(bool byState, bool bySearch); // adds ":limit" and ":offset"
std::string countSql(bool byState, bool bySearch);

// A LIKE pattern that finds `search` anywhere in a name, with "%", "_" and the
// escape character itself standing for themselves.
std::string containsPattern(std::string_view search);

// The row the statement stands on; throws HistoryError for a state number no
// state has (a damaged file, or one written by a newer client).
HistoryRow readRow(const StatementUse& use);

// The state number as SQL text, for statements that name a state.
std::string sqlCode(UploadState state);

} // namespace kv::history
