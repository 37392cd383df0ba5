#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <sys/types.h>

struct archive;

namespace kv::updater {

// What one entry's header declares.
struct EntryHeader {
    std::string name;       // as stored, in the locale's code set
    mode_t type = 0;        // file type bits (S_IFREG, S_IFDIR, ...)
    bool link = false;      // a hard or symbolic link
    mode_t permissions = 0; // permission bits; 0 when the package records none
    bool sizeKnown = false;
    std::uint64_t size = 0; // the declared size of the entry's data
    bool mtimeKnown = false;
    timespec mtime{};
};

// The entries of a ZIP package, taken from its central directory, so a
// cut-off archive is refused at open. Errors are InstallFailure with the
// reader's own text.
class PackageReader {
public:
    explicit PackageReader(const std::string& path);
    ~PackageReader();
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;

    // The next entry's header; false at the end of the archive.
    bool next(EntryHeader& header);

    // Hands the current entry's data to write, block by block, checked
    // against its CRC. A block that would take the data beyond `declared`
    // bytes is refused before it is handed on, and so is data that ends short.
    using Sink = std::function<void(const char* data, std::size_t size)>;
    void readData(const std::string& name, std::uint64_t declared, const Sink& write);

private:
    archive* reader_;
};

// An archive without entries is nothing but its end record, which the reader
// does not recognise as a ZIP archive.
bool isEmptyZip(const std::string& path);

} // namespace kv::updater
