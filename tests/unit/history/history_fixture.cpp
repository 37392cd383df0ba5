/*
 * Gives the history tests throwaway folders, byte-level file reads and writes through UTF-8 paths,
 * a download row with its fields filled in, and a private SQLite connection for checking or
 * altering a database behind the store's back. On POSIX it can also run code in a forked child
 * under a chosen user. Apart from the Windows folder counter, the helpers keep no state between
 * calls, and each opens and closes what it needs within the call. Only TempFolder owns a resource:
 * the folder it removes when it is destroyed.
 */
#include "history_fixture.h"

#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <sstream>
#include <stdexcept>
#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kv::history::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
#ifdef _WIN32
    // No mkdtemp: a name of the process and a counter, made only if new.
    static int made = 0;
    // Tries numbered names until create_directory reports a new folder. A name that already exists
    // gives false with no error, so the loop moves on to the next counter value.
    for (;;) {
        path_ = (fs::temp_directory_path() /
                 ("kv-history-" + std::to_string(::_getpid()) + "-" + std::to_string(++made)))
                    .string();
        std::error_code error;
        if (fs::create_directory(path_, error))
            break;
        // A real error, or more than 10000 attempts in this process, ends the loop instead of
        // spinning forever.
        if (error || made > 10000)
            throw std::runtime_error("cannot create a temporary folder");
    }
#else
    std::string pattern = (fs::temp_directory_path() / "kv-history-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder with owner-only
    // permissions, so pattern holds the final path afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
#endif
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Owner bits go back on the root and on every entry first, because remove_all cannot delete
    // inside a folder a test made read-only. Errors are ignored so the destructor never throws.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

NewDownload download(const std::string& filePath, const std::string& key, std::int64_t at,
                     UploadState state) {
    NewDownload d;
    d.key = key;
    d.filePath = filePath;
    d.siteCaption = "人才网（自动上传）";
    d.siteHost = "jobs.example.test";
    d.downloadedAt = at;
    // The size follows the time so tests can check it without setting it; for example, at 100
    // gives 1100 bytes.
    d.sizeBytes = 1000 + at;
    d.state = state;
    return d;
}

namespace {

// Paths are UTF-8, as the store takes them; on Windows the stream must be
// given the wide name, not the code page's reading of the bytes.
fs::path fromUtf8(const std::string& path) {
    return fs::path(std::u8string(path.begin(), path.end()));
}

} // namespace

std::string readBytes(const std::string& path) {
    std::ifstream in(fromUtf8(path), std::ios::binary);
    std::ostringstream bytes;
    // The whole buffer is read in one insertion. A file that cannot be opened gives an empty
    // string rather than an exception.
    bytes << in.rdbuf();
    return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(fromUtf8(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing here makes a write error show up as an exception instead of being lost when the
    // stream closes.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path) {
    std::error_code ignored;
    // symlink_status does not follow a link or open the file, so a dangling link or a FIFO still
    // counts as present.
    return fs::exists(fs::symlink_status(fromUtf8(path), ignored));
}

namespace {

struct Connection {
    explicit Connection(const std::string& path) {
        // READWRITE without CREATE means a missing database file is an error, so a check can never
        // leave a new empty file behind.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("test cannot open " + path);
    }
    ~Connection() { sqlite3_close(db); }
    sqlite3* db = nullptr;
};

} // namespace

std::string inspect(const std::string& dbPath, const std::string& sql) {
    Connection connection(dbPath);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection.db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(connection.db));
    std::string value;
    // Only the first column of the first row is read. No row, or a NULL value, gives an empty
    // string.
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
}

void execute(const std::string& dbPath, const std::string& sql) {
    Connection connection(dbPath);
    // sqlite3_exec runs every statement in the text in turn, so one call may hold several
    // statements.
    if (sqlite3_exec(connection.db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(connection.db));
}

#ifndef _WIN32 // fork, setuid and alarm: POSIX only
ChildResult runInChild(As user, const std::function<int(int textFd)>& work) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(pipeFds[0]);
        ::alarm(10);
        constexpr uid_t kNobody = 65534;
        // The switch happens only when running as root. The group is set before the user, because
        // after setuid the process could no longer change its group. Exit code 100 marks a failed
        // switch.
        if (user == As::Nobody && ::geteuid() == 0 &&
            (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(100);
        // 101 stays the exit code when work throws.
        int code = 101;
        try {
            code = work(pipeFds[1]);
        } catch (...) {
        }
        ::_exit(code);
    }
    ::close(pipeFds[1]);
    ChildResult result;
    char buffer[512];
    // Reads until end of file, which comes once the child exits and its write end closes. The
    // parent's own write end was closed above, or this read would never end.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.text.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
#endif

} // namespace kv::history::test
