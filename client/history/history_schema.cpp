#include "client/history/history_schema.h"

#include "client/history/history_error.h"
#include "client/history/sqlite_db.h"

#include <string>

namespace kv::history {

namespace {

// Version 1. AUTOINCREMENT: an id is never given out twice, so a window or an
// upload record holding the id of a deleted row never reaches another row.
// The folder keeps its last separator (see path_parts.h); sha256 is the 32-byte
// digest. The two screen indexes hold the file name, so a search reads the
// index alone and fetches only the rows that match; they end in the id to give
// the screen's order (newest download, then newest row) without sorting. The
// others serve the look-up by download key, the duplicate-content look-up and
// the unseen-failure count. A state change rewrites few index pages: the
// content index leaves the state out on purpose.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    download_key TEXT NOT NULL,
    folder TEXT NOT NULL,
    file_name TEXT NOT NULL,
    site_caption TEXT NOT NULL,
    site_host TEXT NOT NULL,
    downloaded_at INTEGER NOT NULL,
    size_bytes INTEGER,
    state INTEGER NOT NULL,
    message TEXT NOT NULL,
    changed_at INTEGER NOT NULL,
    sha256 BLOB,
    seen INTEGER NOT NULL
);
CREATE INDEX history_newest ON history(downloaded_at, id, file_name);
CREATE INDEX history_state_newest ON history(state, downloaded_at, id, file_name);
CREATE INDEX history_key ON history(download_key);
CREATE INDEX history_content ON history(sha256) WHERE sha256 IS NOT NULL;
CREATE INDEX history_unseen ON history(seen) WHERE seen = 0;
)sql";

} // namespace

void ensureSchema(Database& db) {
    const auto version = db.scalarInt("PRAGMA user_version");
    if (version == kSchemaVersion)
        return;
    if (version > kSchemaVersion)
        throw HistoryError("上传记录 " + db.path() + " 由较新版本的客户端建立（版本 " +
                           std::to_string(version) + "），本版本无法使用");
    Transaction transaction(db);
    if (version < 1)
        db.exec(kVersion1);
    db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    transaction.commit();
}

} // namespace kv::history
