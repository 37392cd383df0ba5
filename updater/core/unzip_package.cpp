#include "updater/core/unzip_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "updater/core/entry_name.h"

namespace kv::updater {

namespace {

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

struct Failure {
    std::string text;
};

std::string readerText(archive* a, const char* fallback) {
    const char* text = archive_error_string(a);
    return text && *text ? text : fallback;
}

// An archive without entries is nothing but its end record, which the reader
// does not recognise as a ZIP archive.
bool isEmptyZip(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char record[22];
    if (fd.fd < 0 || ::read(fd.fd, record, sizeof record) != ssize_t(sizeof record))
        return false;
    const unsigned char signature[] = {'P', 'K', 5, 6};
    const std::size_t comment = record[20] | std::size_t(record[21]) << 8;
    struct stat st {};
    return std::memcmp(record, signature, 4) == 0 && record[8] == 0 && record[9] == 0 &&
           record[10] == 0 && record[11] == 0 && ::fstat(fd.fd, &st) == 0 &&
           std::size_t(st.st_size) == sizeof record + comment;
}

Reader openArchive(const std::string& path) {
    Reader reader(archive_read_new());
    // The seekable reader works from the central directory, so a cut-off
    // archive is refused at open.
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), 256 * 1024) != ARCHIVE_OK)
        throw Failure{readerText(reader.get(), "not a ZIP archive")};
    return reader;
}

// The next entry, or nullptr at the end of the archive.
archive_entry* nextEntry(archive* a) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF)
        return nullptr;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
        throw Failure{readerText(a, "damaged archive")};
    return entry;
}

std::string rawName(archive_entry* entry) {
    if (const char* name = archive_entry_pathname(entry))
        return name;
    if (const char* name = archive_entry_pathname_utf8(entry))
        return name;
    return {};
}

// The entry's parts below the folder; throws for anything that is not a
// regular file or a folder with a safe relative name.
RelativeName checkedEntry(archive_entry* entry) {
    const std::string name = rawName(entry);
    const RelativeName parts = splitRelativeName(name);
    if (!parts.ok())
        throw Failure{"refused entry \"" + name + "\": " + parts.refusal};
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
        (type != AE_IFREG && type != AE_IFDIR))
        throw Failure{"refused entry \"" + name + "\": neither a regular file nor a folder"};
    if (parts.parts.empty() && type != AE_IFDIR)
        throw Failure{"refused entry \"" + name + "\": no file name"};
    return parts;
}

// Reads the entry's data; the reader checks it against the CRC at its end.
void readData(archive* a, int fd, const std::string& name) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    for (;;) {
        const int r = archive_read_data_block(a, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            break;
        // A CRC mismatch comes as a warning; it means damaged data all the same.
        if (r != ARCHIVE_OK)
            throw Failure{readerText(a, "damaged archive")};
        if (fd < 0)
            continue;
        if (offset != written && ::lseek(fd, offset, SEEK_SET) < 0)
            throw Failure{"cannot write " + name + ": " + std::strerror(errno)};
        const char* p = static_cast<const char*>(block);
        size_t left = size;
        while (left > 0) {
            const ssize_t w = ::write(fd, p, left);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                throw Failure{"cannot write " + name + ": " + std::strerror(errno)};
            p += w;
            left -= static_cast<size_t>(w);
        }
        written = offset + static_cast<la_int64_t>(size);
    }
}

// What the extraction has done so far: folders it created and files written
// under a temporary name beside their target. Until commit() nothing of the
// installation is replaced, and rollback() removes all of it.
class Staging {
public:
    explicit Staging(std::string folder) : folder_(std::move(folder)) {}
    ~Staging() { rollback(); }

    // Opens (creating when missing) the folders of the entry, never through a link.
    Fd enterFolders(const std::vector<std::string>& parts, std::size_t count, std::string& path) {
        Fd current(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (current.fd < 0)
            throw Failure{"cannot open folder " + folder_ + ": " + std::strerror(errno)};
        for (std::size_t i = 0; i < count; ++i) {
            path += parts[i];
            if (::mkdirat(current.fd, parts[i].c_str(), 0755) == 0)
                createdFolders_.push_back(folder_ + "/" + path);
            else if (errno != EEXIST)
                throw Failure{"cannot create folder " + path + ": " + std::strerror(errno)};
            Fd next(::openat(current.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.fd < 0)
                throw Failure{"cannot enter folder " + path + ": " + std::strerror(errno)};
            current = std::move(next);
            path += "/";
        }
        return current;
    }

    void stageFile(archive* a, archive_entry* entry, const RelativeName& name) {
        std::string path;
        Fd folder = enterFolders(name.parts, name.parts.size() - 1, path);
        const std::string& leaf = name.parts.back();
        path += leaf;
        mode_t mode = archive_entry_perm(entry) & 0777;
        if (mode == 0)
            mode = 0644;
        struct stat old {};
        if (::fstatat(folder.fd, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(old.st_mode))
                throw Failure{"cannot replace folder " + path + " with a file"};
            if (S_ISREG(old.st_mode))
                mode = old.st_mode & 07777; // a replaced file keeps its permission bits
        }
        const std::string temp = "." + leaf + ".kv-update";
        ::unlinkat(folder.fd, temp.c_str(), 0); // left by an interrupted run, or a repeated entry
        Fd out(::openat(folder.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        mode));
        if (out.fd < 0)
            throw Failure{"cannot create " + path + ": " + std::strerror(errno)};
        const std::string base = folder_ + "/" + path.substr(0, path.size() - leaf.size());
        staged_[base + leaf] = base + temp;
        readData(a, out.fd, path);
        ::fchmod(out.fd, mode); // the creation mask may have taken bits away
        if (archive_entry_mtime_is_set(entry)) {
            const timespec times[2] = {{0, UTIME_OMIT},
                                       {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
            ::futimens(out.fd, times);
        }
    }

    // Puts every staged file in place. The rename replaces the old file (or a
    // link in its place) with the new one; a program still running from the
    // old file keeps it.
    void commit() {
        for (auto it = staged_.begin(); it != staged_.end();) {
            if (::rename(it->second.c_str(), it->first.c_str()) != 0)
                throw Failure{"cannot replace " + it->first + ": " + std::strerror(errno)};
            it = staged_.erase(it);
        }
        createdFolders_.clear();
    }

    void rollback() {
        for (const auto& [target, temp] : staged_)
            ::unlink(temp.c_str());
        staged_.clear();
        for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it)
            ::rmdir(it->c_str());
        createdFolders_.clear();
    }

private:
    const std::string folder_;
    std::vector<std::string> createdFolders_;
    std::map<std::string, std::string> staged_; // target path -> temporary path
};

} // namespace

UnzipResult unzipPackage(const std::string& archivePath, std::string folder,
                         const std::function<void()>& pump) {
    UnzipResult result;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    try {
        if (isEmptyZip(archivePath)) {
            result.ok = true;
            return result;
        }
        // First every entry's name and type, writing nothing.
        {
            Reader reader = openArchive(archivePath);
            while (archive_entry* entry = nextEntry(reader.get()))
                checkedEntry(entry);
        }
        // Then the data, checked against the CRCs while it is written beside
        // the targets; only a wholly sound archive replaces anything.
        Staging staging(folder);
        Reader reader = openArchive(archivePath);
        while (archive_entry* entry = nextEntry(reader.get())) {
            const RelativeName name = checkedEntry(entry);
            std::string path;
            if (archive_entry_filetype(entry) == AE_IFDIR)
                staging.enterFolders(name.parts, name.parts.size(), path);
            else
                staging.stageFile(reader.get(), entry, name);
            if (pump)
                pump();
        }
        staging.commit();
        result.ok = true;
    } catch (const Failure& failure) {
        result.error = failure.text;
    }
    return result;
}

} // namespace kv::updater
