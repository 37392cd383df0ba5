/*
 * Wraps a SQLite connection, its prepared statements and transactions, turning each failure into a
 * HistoryError that names the file and SQLite's reason. A Database owns the connection; a
 * Statement is prepared against it and keeps a reference, so it must not outlive it; a
 * StatementUse binds, steps and reads one run of a Statement and resets it when destroyed; a
 * Transaction wraps writes in BEGIN IMMEDIATE and rolls back unless commit() ran.
 */
#include "client/history/sqlite_db.h"

#include "client/history/history_error.h"

#include <sqlite3.h>
#include <system_error>

namespace kv::history {

namespace {

// The user's words for the common failures; SQLite's own text follows.
const char* summary(int code) {
    // The mask keeps the primary code, so extended codes such as SQLITE_IOERR_WRITE still find
    // their summary.
    switch (code & 0xFF) {
    case SQLITE_FULL:
        return "磁盘已满";
    case SQLITE_IOERR:
        return "磁盘读写出错";
    case SQLITE_READONLY:
        return "文件只读";
    case SQLITE_CANTOPEN:
        return "无法打开文件";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return "文件已损坏";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "文件被其他程序占用";
    case SQLITE_PERM:
        return "没有权限";
    default:
        return nullptr;
    }
}

// "磁盘读写出错（disk I/O error）", with the system's reason where SQLite kept
// one ("unable to open database file: Not a directory").
std::string reason(sqlite3* db, int code) {
    // With no connection handle there is only the code's generic text and no system error to add.
    std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    const int systemError = db ? sqlite3_system_errno(db) : 0;
    if (systemError != 0)
        detail += ": " + std::generic_category().message(systemError);
    const char* words = summary(code);
    // Example: SQLITE_FULL with "database or disk is full" gives "磁盘已满（database or disk is full）";
    // a code with no summary gives SQLite's text alone.
    return words ? std::string(words) + "（" + detail + "）" : detail;
}

} // namespace

Database::Database(const std::string& path) : path_(path) {
    const int code =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite can hand back a handle even when opening fails; the message is read from it before it
    // is closed.
    if (code != SQLITE_OK) {
        const std::string text = "无法打开上传记录 " + path + "：" + reason(db_, code);
        sqlite3_close(db_);
        db_ = nullptr;
        throw HistoryError(text, code);
    }
    // From here on result codes carry extended detail, which summary() masks off again.
    sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() { sqlite3_close(db_); }

void Database::fail(int code) const {
    throw HistoryError("上传记录 " + path_ + " 出错：" + reason(db_, code), code);
}

void Database::exec(const char* sql) {
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        fail(code);
}

std::string Database::scalarText(const char* sql) {
    Statement statement(*this, sql);
    StatementUse use(statement);
    return use.step() ? use.text(0) : std::string();
}

std::int64_t Database::scalarInt(const char* sql) {
    Statement statement(*this, sql);
    StatementUse use(statement);
    return use.step() ? use.integer(0) : 0;
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

Statement::Statement(Database& db, std::string_view sql) : db_(db) {
    // The explicit length lets sql be a view that is not null-terminated; PERSISTENT suits a
    // statement kept for many uses.
    const int code = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (code != SQLITE_OK)
        db.fail(code);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

StatementUse::StatementUse(Statement& statement) : statement_(statement) {}

// Reset ends the read so no snapshot stays open, and clearing bindings makes the next use start
// with every parameter NULL instead of this use's values.
StatementUse::~StatementUse() {
    sqlite3_reset(statement_.stmt_);
    sqlite3_clear_bindings(statement_.stmt_);
}

int StatementUse::parameter(const char* name) const {
    const int index = sqlite3_bind_parameter_index(statement_.stmt_, name);
    if (index == 0) // a misspelt name is the code's fault; say so plainly
        throw std::logic_error(std::string("no SQL parameter ") + name);
    return index;
}

void StatementUse::check(int code) const {
    if (code != SQLITE_OK)
        statement_.db_.fail(code);
}

StatementUse& StatementUse::bind(const char* name, std::int64_t value) {
    check(sqlite3_bind_int64(statement_.stmt_, parameter(name), value));
    return *this;
}

StatementUse& StatementUse::bind(const char* name, std::string_view text) {
    check(sqlite3_bind_text64(statement_.stmt_, parameter(name), text.data(), text.size(),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

StatementUse& StatementUse::bindBlob(const char* name, std::string_view bytes) {
    check(sqlite3_bind_blob64(statement_.stmt_, parameter(name), bytes.data(), bytes.size(),
                              SQLITE_TRANSIENT));
    return *this;
}

StatementUse& StatementUse::bindNull(const char* name) {
    check(sqlite3_bind_null(statement_.stmt_, parameter(name)));
    return *this;
}

bool StatementUse::step() {
    const int code = sqlite3_step(statement_.stmt_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    statement_.db_.fail(code);
}

void StatementUse::run() {
    while (step()) {
    }
}

bool StatementUse::isNull(int column) const {
    return sqlite3_column_type(statement_.stmt_, column) == SQLITE_NULL;
}

std::int64_t StatementUse::integer(int column) const {
    return sqlite3_column_int64(statement_.stmt_, column);
}

std::string StatementUse::text(int column) const {
    const auto* bytes = sqlite3_column_text(statement_.stmt_, column);
    const int size = sqlite3_column_bytes(statement_.stmt_, column);
    // A NULL column gives a null pointer and so reads as empty text.
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size))
                 : std::string();
}

std::string StatementUse::blob(int column) const {
    const void* bytes = sqlite3_column_blob(statement_.stmt_, column);
    const int size = sqlite3_column_bytes(statement_.stmt_, column);
    return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
                 : std::string();
}

// IMMEDIATE takes the write lock at once, so a clash with another writer shows up here rather than
// partway through the writes.
Transaction::Transaction(Database& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    // The result is not checked here: this runs during unwinding too, and a destructor must not
    // throw.
    if (open_)
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    // open_ is cleared only after COMMIT succeeds; if COMMIT throws, the destructor still rolls
    // back.
    db_.exec("COMMIT");
    open_ = false;
}

} // namespace kv::history
