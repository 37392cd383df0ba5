#include "client/history/history_open.h"

#include "client/history/damaged_file.h"
#include "client/history/history_error.h"
#include "client/history/history_schema.h"

#include <sqlite3.h>
#include <string_view>

namespace kv::history {

namespace {

// The UI thread waits at most this long for another connection's write lock.
// Only one client runs at a time, so this covers a tool left open on the file.
constexpr int kBusyTimeoutMs = 2000;

// Every SQLite database file begins with these 16 bytes (the zero byte too).
constexpr char kSqliteHeader[] = "SQLite format 3";

struct Damaged {
    std::string what;
};

bool isDamageCode(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Reads every page once; "ok" or the first problem found.
void checkForDamage(Database& db) {
    try {
        const std::string verdict = db.scalarText("PRAGMA quick_check(1)");
        if (verdict != "ok")
            throw Damaged{verdict};
    } catch (const HistoryError& error) {
        if (!isDamageCode(error.sqliteCode()))
            throw;
        throw Damaged{sqlite3_errstr(error.sqliteCode())};
    }
}

// Looks at what lies at the path before SQLite does. A name that holds no
// regular file is an error (a FIFO would hold the opening up for good); a file
// that does not even begin like a database is damaged, found before SQLite
// would open, and index, a "-wal" beside it.
void checkFile(const std::string& path) {
    const FileStart start = readFileStart(path, sizeof kSqliteHeader);
    if (start.kind == FileStart::Kind::Absent)
        return; // missing (a new file), or unreadable: opening says which
    if (start.kind == FileStart::Kind::NotRegular)
        throw HistoryError("无法打开上传记录 " + path + "：不是普通文件");
    // An empty file is a new database; a shorter start is no header either.
    if (!start.bytes.empty() &&
        start.bytes != std::string_view(kSqliteHeader, sizeof kSqliteHeader))
        throw Damaged{sqlite3_errstr(SQLITE_NOTADB)};
}

std::unique_ptr<Database> openChecked(const std::string& path) {
    checkFile(path);
    auto db = std::make_unique<Database>(path);
    // SQLite falls back to reading only when it may not write the file;
    // a history that cannot record anything is no history.
    if (sqlite3_db_readonly(db->handle(), "main") == 1)
        throw HistoryError("无法写入上传记录 " + path + "：文件或所在文件夹只读", SQLITE_READONLY);
    sqlite3_busy_timeout(db->handle(), kBusyTimeoutMs);
    // Closing must not copy a damaged file's log into it before it is moved aside.
    sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    checkForDamage(*db);
    sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    // WAL: a state change appends to the log instead of rewriting pages, and
    // the window's reads never wait for it. synchronous=NORMAL leaves out the
    // flush at each commit: a power cut can lose the last few changes but never
    // damages the file, and the upload queue itself lives in the settings file,
    // which restores its rows as 等待上传 after a restart.
    const std::string mode = db->scalarText("PRAGMA journal_mode = WAL");
    if (mode != "wal")
        throw HistoryError("无法写入上传记录 " + path + "：无法使用 WAL 日志（" + mode + "）");
    db->exec("PRAGMA synchronous = NORMAL");
    ensureSchema(*db);
    return db;
}

} // namespace

OpenedDatabase openHistoryDatabase(const std::string& path, std::time_t now) {
    std::string damage;
    try {
        return {openChecked(path), {}};
    } catch (const Damaged& found) {
        damage = found.what; // the connection is closed by now
    }
    const std::string movedTo = moveDamagedAside(path, now);
    try {
        return {openChecked(path), {OpenOutcome::Kind::ReplacedDamaged, movedTo, damage}};
    } catch (const Damaged& again) {
        throw HistoryError("无法新建上传记录 " + path + "：" + again.what);
    }
}

} // namespace kv::history
