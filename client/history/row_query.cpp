/*
 * Builds the SQL that reads history rows and turns a result row into a HistoryRow. selectRows
 * fixes the column order that readRow reads by index, so the two must change together. pageSql and
 * countSql share one WHERE clause, so a page and its count agree on the filter, and
 * containsPattern makes the value bound to :pattern.
 */
#include "client/history/row_query.h"

#include "client/history/history_error.h"
#include "client/history/path_parts.h"
#include "client/history/sqlite_db.h"
#include "common/text/hex_text.h"

namespace kv::history {

std::string sqlCode(UploadState state) { return std::to_string(static_cast<int>(state)); }

std::string selectRows(std::string_view rest) {
    // The last column is 此前已上传: the first success of another row with the
    // same content, found through the covering index history_content.
    std::string sql =
        "SELECT h.id, h.download_key, h.folder, h.file_name, h.site_caption, h.site_host,"
        " h.downloaded_at, h.size_bytes, h.state, h.message, h.changed_at, h.sha256, h.seen,"
        " (SELECT min(o.changed_at) FROM history o WHERE o.sha256 = h.sha256 AND o.state = " +
        sqlCode(UploadState::Succeeded) + " AND o.id <> h.id) FROM history h ";
    sql += rest;
    return sql;
}

namespace {

// Picks one of four fixed clauses, so the SQL text depends only on the filter's shape and user
// text only ever arrives through bound parameters.
std::string where(bool byState, bool bySearch) {
    if (byState && bySearch)
        return "WHERE h.state = :state AND h.file_name LIKE :pattern ESCAPE '\\' ";
    if (byState)
        return "WHERE h.state = :state ";
    if (bySearch)
        return "WHERE h.file_name LIKE :pattern ESCAPE '\\' ";
    return "";
}

} // namespace

// h.id gives rows with equal download times a fixed order, so consecutive pages split the list in
// one place.
std::string pageSql(bool byState, bool bySearch) {
    return selectRows(where(byState, bySearch) +
                      "ORDER BY h.downloaded_at DESC, h.id DESC LIMIT :limit OFFSET :offset");
}

std::string countSql(bool byState, bool bySearch) {
    return "SELECT count(*) FROM history h " + where(byState, bySearch);
}

// Example: "50%_a" becomes "%50\%\_a%", matching any name that contains those five characters
// literally.
std::string containsPattern(std::string_view search) {
    std::string pattern = "%";
    for (char c : search) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

HistoryRow readRow(const StatementUse& use) {
    HistoryRow row;
    row.id = use.integer(0);
    row.key = use.text(1);
    const std::string folder = use.text(2);
    row.fileName = use.text(3);
    // The stored folder keeps its separator, so plain joining gives the full path; the shown
    // folder drops it.
    row.filePath = folder + row.fileName;
    row.folder = shownFolder(folder);
    row.siteCaption = use.text(4);
    row.siteHost = use.text(5);
    row.downloadedAt = use.integer(6);
    if (!use.isNull(7))
        row.sizeBytes = use.integer(7);
    const auto state = stateFromCode(static_cast<int>(use.integer(8)));
    if (!state)
        throw HistoryError("上传记录中有未知的状态 " + std::to_string(use.integer(8)));
    row.state = *state;
    row.message = use.text(9);
    row.changedAt = use.integer(10);
    if (!use.isNull(11))
        row.sha256 = kv::lowerHex(use.blob(11));
    row.seen = use.integer(12) != 0;
    if (!use.isNull(13))
        row.previousSuccessAt = use.integer(13);
    return row;
}

} // namespace kv::history
