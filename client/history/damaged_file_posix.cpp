/*
 * Moves a damaged database and any "-wal" and "-shm" files beside it to a free timestamped name
 * using lstat and rename, and reads the first bytes of a path. moveDamagedAside checks the
 * database, gets a name from freeDamagedName using this file's lstat-based exists, then moves the
 * database and after it each companion that exists. The first failure throws HistoryError with the
 * errno text.
 */
#include "client/history/damaged_file.h"

#include "client/history/history_error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>

namespace kv::history {

namespace {

bool exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so even a dangling symbolic link marks its name as taken.
    return ::lstat(path.c_str(), &info) == 0;
}

// A name that neither the database nor a companion file has yet.
std::string freeName(const std::string& path, std::time_t now) {
    std::tm local{};
    ::localtime_r(&now, &local);
    return freeDamagedName(path, local, exists);
}

[[noreturn]] void cannotMove(const std::string& path, int error) {
    throw HistoryError("上传记录 " + path + " 已损坏，且无法移开：" +
                       std::generic_category().message(error));
}

} // namespace

std::string moveDamagedAside(const std::string& path, std::time_t now) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        cannotMove(path, errno);
    if (!S_ISREG(info.st_mode))
        cannotMove(path, EINVAL);
    const std::string target = freeName(path, now);
    if (std::rename(path.c_str(), target.c_str()) != 0)
        cannotMove(path, errno);
    // The companions move after the database, so if a companion fails, the error is thrown after
    // the database has already been renamed.
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = path + suffix;
        if (exists(companion) && std::rename(companion.c_str(), (target + suffix).c_str()) != 0)
            cannotMove(companion, errno);
    }
    return target;
}

FileStart readFileStart(const std::string& path, std::size_t count) {
    // O_NONBLOCK lets a FIFO with no writer open at once instead of waiting; any failure to open
    // is reported as Absent.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat info {};
    FileStart start;
    start.kind = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? FileStart::Kind::Regular
                                                                   : FileStart::Kind::NotRegular;
    if (start.kind == FileStart::Kind::Regular) {
        start.bytes.resize(count);
        const ssize_t got = ::read(fd, start.bytes.data(), count);
        // A failed read counts as no bytes; a count of 16 on a 10-byte file keeps 10 bytes.
        start.bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    ::close(fd);
    return start;
}

} // namespace kv::history
