/*
 * Wraps a libarchive read handle that reads only seekable ZIP archives, turning each entry's
 * header into an EntryHeader and streaming the entry's data to a caller's sink with checks on its
 * offsets and length. Each reader error becomes an InstallFailure carrying libarchive's text, or a
 * fallback when there is none. Calls go: constructor, then next for each entry, with readData for
 * the entry that next last returned. isEmptyZip stands apart and reads the file itself, without
 * libarchive.
 */
#include "updater/core/package_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <cstring>
#include <memory>

#include "updater/core/install_failure.h"
#include "updater/core/install_folder.h"

namespace kv::updater {

namespace {

// libarchive's message for the last error, or fallback when it gives a null or empty one.
std::string readerText(archive* a, const char* fallback) {
    const char* text = archive_error_string(a);
    return text && *text ? text : fallback;
}

// Prefers the name in the locale's code set, then the UTF-8 form; an entry with neither gets an
// empty name.
std::string rawName(archive_entry* entry) {
    if (const char* name = archive_entry_pathname(entry))
        return name;
    if (const char* name = archive_entry_pathname_utf8(entry))
        return name;
    return {};
}

// The native path's own kind of characters, so a name outside ASCII reaches
// the file system unchanged (wide on Windows, where narrow means the code page).
[[maybe_unused]] int openArchive(archive* a, const char* path) {
    // Reads in 256 KiB blocks; the character type of nativePath(path).c_str() picks the overload,
    // so the other one goes unused on that platform.
    return archive_read_open_filename(a, path, 256 * 1024);
}
[[maybe_unused]] int openArchive(archive* a, const wchar_t* path) {
    return archive_read_open_filename_w(a, path, 256 * 1024);
}

} // namespace

PackageReader::PackageReader(const std::string& path) : reader_(archive_read_new()) {
    if (!reader_)
        throw InstallFailure{"out of memory"};
    archive_read_support_format_zip_seekable(reader_);
    if (openArchive(reader_, nativePath(path).c_str()) != ARCHIVE_OK) {
        // The failure is built before the handle is freed because its text lives in the handle; a
        // throwing constructor never runs the destructor, so this free is the only one.
        InstallFailure failure{readerText(reader_, "not a ZIP archive")};
        archive_read_free(reader_);
        throw failure;
    }
}

PackageReader::~PackageReader() {
    archive_read_free(reader_);
}

bool PackageReader::next(EntryHeader& header) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader_, &entry);
    if (r == ARCHIVE_EOF)
        return false;
    // A warning still gives a usable header; only worse results fail.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
        throw InstallFailure{readerText(reader_, "damaged archive")};
    // Reset to defaults so no field of the previous entry survives when this one leaves it unset.
    header = EntryHeader{};
    header.name = rawName(entry);
    header.type = archive_entry_filetype(entry);
    header.link = archive_entry_hardlink(entry) || archive_entry_symlink(entry);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    header.permissions = archive_entry_perm(entry) & 07777;
    // A negative size counts as unknown and leaves size at 0.
    header.sizeKnown = archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0;
    header.size = header.sizeKnown ? std::uint64_t(archive_entry_size(entry)) : 0;
    header.mtimeKnown = archive_entry_mtime_is_set(entry);
    if (header.mtimeKnown)
        header.mtime = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    return true;
}

void PackageReader::readData(const std::string& name, std::uint64_t declared, const Sink& write) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    std::uint64_t written = 0;
    for (;;) {
        const int r = archive_read_data_block(reader_, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            break;
        // A CRC mismatch comes as a warning; it means damaged data all the same.
        if (r != ARCHIVE_OK)
            throw InstallFailure{readerText(reader_, "damaged archive")};
        // Blocks must arrive back to back: each offset has to equal the bytes handed on so far, so
        // a skipped range is refused instead of leaving a hole.
        if (offset < 0 || std::uint64_t(offset) != written)
            throw InstallFailure{"damaged archive: entry \"" + name + "\" has a gap in its data"};
        // written never exceeds declared here, so the subtraction cannot wrap; with declared 10
        // and written 8, a 3-byte block is refused before write sees it.
        if (size > declared - written)
            throw InstallFailure{"refused entry \"" + name + "\": it holds more than the " +
                                 std::to_string(declared) + " bytes it declares"};
        write(static_cast<const char*>(block), size);
        written += size;
    }
    // Catches data that ends short, such as 8 of 10 declared bytes.
    if (written != declared)
        throw InstallFailure{"damaged archive: entry \"" + name + "\" holds " +
                             std::to_string(written) + " bytes but declares " +
                             std::to_string(declared)};
}

bool isEmptyZip(const std::string& path) {
    // Binary mode: a text-mode read would stop at a Ctrl-Z byte on Windows.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               std::fclose);
    unsigned char record[22];
    if (!file || std::fread(record, 1, sizeof record, file.get()) != sizeof record)
        return false;
    const unsigned char signature[] = {'P', 'K', 5, 6};
    // The comment length is little-endian in the record's last two bytes.
    const std::size_t comment = record[20] | std::size_t(record[21]) << 8;
    // One byte more than the largest possible comment (65535), so a file with any byte past the
    // comment reads more than comment and fails.
    char extra[65536 + 1];
    // Nothing may follow the record's comment.
    const std::size_t rest = std::fread(extra, 1, sizeof extra, file.get());
    // The end record's signature, both entry counts zero, and exactly the comment's bytes after
    // the record; a file under 22 bytes already gave false.
    return std::memcmp(record, signature, 4) == 0 && record[8] == 0 && record[9] == 0 &&
           record[10] == 0 && record[11] == 0 && rest == comment;
}

} // namespace kv::updater
