#pragma once
#include <stdexcept>
#include <string>

namespace kv::history {

// The history cannot be opened, read or written (read-only folder, full disk,
// a file from a newer client). The text is meant for the user's one "出错"
// alert; the client then goes on without a history for the rest of the run.
class HistoryError : public std::runtime_error {
public:
    explicit HistoryError(const std::string& text, int sqliteCode = 0)
        : std::runtime_error(text), sqliteCode_(sqliteCode) {}
    // SQLite's extended result code; 0 when the error did not come from SQLite.
    int sqliteCode() const noexcept { return sqliteCode_; }

private:
    int sqliteCode_;
};

// A file whose content cannot be hashed: missing, unreadable, or a name that
// holds no regular file.
class FileHashError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kv::history
