#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::test {

// One entry of a hand-made ZIP archive. Written by hand (not through an
// archive library) so that tests can make exactly the entries a hostile or
// damaged package would hold.
struct ZipEntry {
    std::string name;
    std::string data;
    bool deflate = false;
    // Unix file type and permission bits; 0: made on Windows, which records none.
    uint32_t unixMode = 0100644;
    bool folder = false;
    // The size the headers declare, when it is not the data's (a lying
    // package); above 0xFFFFFFFE it is written as a ZIP64 size.
    std::optional<uint64_t> declaredSize;
    // When set, the data is this many zero bytes, generated (and deflated)
    // block by block instead of held in `data`.
    uint64_t zeroBytes = 0;

    static ZipEntry file(std::string name, std::string data, bool deflate = false);
    static ZipEntry windowsFile(std::string name, std::string data, bool deflate = true);
    static ZipEntry directory(std::string name); // name ends with "/"
    static ZipEntry symlink(std::string name, std::string target);
    static ZipEntry special(std::string name, uint32_t unixMode);
    static ZipEntry zeros(std::string name, uint64_t count); // deflated

    ZipEntry& declaring(uint64_t size) {
        declaredSize = size;
        return *this;
    }
    ZipEntry& withMode(uint32_t permissions) {
        unixMode = (unixMode & ~07777u) | permissions;
        return *this;
    }
};

std::string makeZip(const std::vector<ZipEntry>& entries);

// Offset of the first byte of an entry's data in an archive made by makeZip.
std::size_t dataOffset(const std::vector<ZipEntry>& entries, std::size_t index);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

} // namespace kv::test
