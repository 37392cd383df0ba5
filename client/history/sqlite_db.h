#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A thin owner of SQLite handles for the history's own use. Every failure
// becomes a HistoryError whose text names the file and SQLite's reason.
namespace kv::history {

class Database {
public:
    // Opens the file for reading and writing, creating it when missing.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }

    // Runs statements that return no rows.
    void exec(const char* sql);
    // The text of the first column of the first row of a one-off statement.
    std::string scalarText(const char* sql);
    std::int64_t scalarInt(const char* sql);
    // Rows changed by the last write.
    std::int64_t changes() const;

    // Throws the HistoryError for a result code of this connection.
    [[noreturn]] void fail(int code) const;

private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

// A prepared statement, prepared once and used many times.
class Statement {
public:
    Statement(Database& db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

private:
    friend class StatementUse;
    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One use of a prepared statement: bind by name (":key"), step, read columns.
// Ending the use resets the statement, so a read never keeps its snapshot of
// the file open between calls (an open read would hold back checkpoints).
class StatementUse {
public:
    explicit StatementUse(Statement& statement);
    ~StatementUse();
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

    StatementUse& bind(const char* name, std::int64_t value);
    StatementUse& bind(const char* name, std::string_view text);
    StatementUse& bindBlob(const char* name, std::string_view bytes);
    StatementUse& bindNull(const char* name);

    // True while there is a row to read.
    bool step();
    // Steps to the end; for writes without RETURNING.
    void run();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::string blob(int column) const;

private:
    int parameter(const char* name) const;
    void check(int code) const;

    Statement& statement_;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when left without commit().
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool open_ = true;
};

} // namespace kv::history
