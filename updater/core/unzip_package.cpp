#include "updater/core/unzip_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Opens (creating when missing) the folder part inside parent, never through a link.
Fd enterFolder(int parent, const std::string& part, const std::string& path) {
    if (::mkdirat(parent, part.c_str(), 0755) != 0 && errno != EEXIST)
        throw Failure{"cannot create folder " + path + ": " + std::strerror(errno)};
    Fd fd(::openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0)
        throw Failure{"cannot enter folder " + path + ": " + std::strerror(errno)};
    return fd;
}

void writeEntry(archive* a, archive_entry* entry, const RelativeName& name, int root) {
    const bool isFolder = archive_entry_filetype(entry) == AE_IFDIR;
    const std::size_t folders = isFolder ? name.parts.size() : name.parts.size() - 1;
    Fd current(::dup(root));
    std::string path;
    for (std::size_t i = 0; i < folders; ++i) {
        path += name.parts[i] + "/";
        current = enterFolder(current.fd, name.parts[i], path);
    }
    if (isFolder)
        return;
    const std::string& leaf = name.parts.back();
    path += leaf;

    mode_t mode = archive_entry_perm(entry) & 0777;
    if (mode == 0)
        mode = 0644;
    bool keepMode = false;
    struct stat old {};
    if (::fstatat(current.fd, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(old.st_mode))
            throw Failure{"cannot replace folder " + path + " with a file"};
        if (S_ISREG(old.st_mode)) {
            mode = old.st_mode & 07777;
            keepMode = true;
        }
        if (::unlinkat(current.fd, leaf.c_str(), 0) != 0)
            throw Failure{"cannot replace " + path + ": " + std::strerror(errno)};
    }
    Fd out(::openat(current.fd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode));
    if (out.fd < 0)
        throw Failure{"cannot create " + path + ": " + std::strerror(errno)};
    readData(a, out.fd, path);
    if (keepMode)
        ::fchmod(out.fd, mode); // the creation mask may have taken bits away
    if (archive_entry_mtime_is_set(entry)) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
        ::futimens(out.fd, times);
    }
}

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
        // First the whole archive, writing nothing.
        {
            Reader reader = openArchive(archivePath);
            while (archive_entry* entry = nextEntry(reader.get())) {
                checkedEntry(entry);
                readData(reader.get(), -1, rawName(entry));
                if (pump)
                    pump();
            }
        }
        Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root.fd < 0)
            throw Failure{"cannot open folder " + folder + ": " + std::strerror(errno)};
        Reader reader = openArchive(archivePath);
        while (archive_entry* entry = nextEntry(reader.get())) {
            const RelativeName name = checkedEntry(entry);
            if (!name.parts.empty())
                writeEntry(reader.get(), entry, name, root.fd);
            if (pump)
                pump();
        }
        result.ok = true;
    } catch (const Failure& failure) {
        result.error = failure.text;
    }
    return result;
}

} // namespace kv::updater
