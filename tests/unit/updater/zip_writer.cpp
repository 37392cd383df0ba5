/*
 * Builds ZIP archive bytes in memory for the tests. makeZip packs each entry (CRC of the original
 * data, optionally raw-deflated), appends its local header and stored bytes, and builds the
 * matching central directory record alongside, then adds the central directory and end record. The
 * ZipEntry factories pick the Unix mode and folder flag, which end up only in the central record's
 * attributes. dataOffset repeats makeZip's layout to find where an entry's stored bytes start, so
 * it must change whenever the header layout does.
 */
#include "tests/unit/updater/zip_writer.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <zlib.h>

namespace kv::test {

namespace {

// Writes little-endian, low byte first, as every ZIP field needs; 0x0800 becomes the bytes 0x00
// then 0x08.
void put16(std::string& out, uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
void put32(std::string& out, uint32_t v) {
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}

// A window bits value of -15 gives raw deflate with no zlib header or trailer, which is the form
// ZIP method 8 stores.
std::string rawDeflate(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound plus slack leaves room for the whole result, so a single Z_FINISH call is
    // expected to reach Z_STREAM_END; anything else throws.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    // Cuts the buffer down to the bytes deflate actually produced.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A fixed DOS time and date in the standard bit fields (hours, minutes; years since 1980, month,
// day), so the timestamp never varies from run to run.
constexpr uint16_t kDosTime = (12 << 11) | (30 << 5);
constexpr uint16_t kDosDate = ((2024 - 1980) << 9) | (5 << 5) | 17;

struct Packed {
    std::string stored;
    uint32_t crc;
};

// The CRC is always taken over the uncompressed data, as ZIP needs, even when the stored bytes are
// deflated.
Packed pack(const ZipEntry& e) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    return {e.deflate ? rawDeflate(e.data) : e.data, crc};
}

} // namespace

// A regular file with mode 0100644, so the central record is marked as written on a Unix host.
ZipEntry ZipEntry::file(std::string name, std::string data, bool deflate) {
    return {std::move(name), std::move(data), deflate, 0100644, false};
}
// Mode 0 means no Unix attributes: the central record is written as coming from an MS-DOS host and
// carries only the DOS archive attribute.
ZipEntry ZipEntry::windowsFile(std::string name, std::string data, bool deflate) {
    return {std::move(name), std::move(data), deflate, 0, false};
}
// No data; the folder flag makes the DOS attribute 0x10 (directory) instead of 0x20.
ZipEntry ZipEntry::directory(std::string name) { return {std::move(name), {}, false, 040755, true}; }
// The link target is stored as the entry's data; only the mode 0120777 marks it as a link.
ZipEntry ZipEntry::symlink(std::string name, std::string target) {
    return {std::move(name), std::move(target), false, 0120777, false};
}
ZipEntry ZipEntry::special(std::string name, uint32_t unixMode) {
    return {std::move(name), {}, false, unixMode, false};
}

std::string makeZip(const std::vector<ZipEntry>& entries) {
    std::string out;
    std::string central;
    for (const ZipEntry& e : entries) {
        const Packed p = pack(e);
        // Taken before the local header is written so the central record can point back at it.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint16_t method = e.deflate ? 8 : 0;
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800); // names are UTF-8
        put16(out, method);
        put16(out, kDosTime);
        put16(out, kDosDate);
        put32(out, p.crc);
        put32(out, static_cast<uint32_t>(p.stored.size()));
        put32(out, static_cast<uint32_t>(e.data.size()));
        put16(out, static_cast<uint16_t>(e.name.size()));
        // The extra field length is 0, which dataOffset relies on when it assumes data follows the
        // name directly.
        put16(out, 0);
        out += e.name;
        out += p.stored;

        const bool unix = e.unixMode != 0;
        put32(central, 0x02014b50);
        // Version made by: high byte is the host system (3 for Unix, 0 for MS-DOS), low byte is 20
        // for ZIP 2.0.
        put16(central, uint16_t((unix ? 3 : 0) << 8 | 20));
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, method);
        put16(central, kDosTime);
        put16(central, kDosDate);
        put32(central, p.crc);
        put32(central, static_cast<uint32_t>(p.stored.size()));
        put32(central, static_cast<uint32_t>(e.data.size()));
        put16(central, static_cast<uint16_t>(e.name.size()));
        // Extra field, comment length, starting disk and internal attributes are all zero.
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        const uint32_t dosAttributes = e.folder ? 0x10 : 0x20;
        // Unix mode in the high 16 bits, DOS attribute in the low ones; a file with 0100644 gives
        // 0x81A40020.
        put32(central, unix ? (e.unixMode << 16 | dosAttributes) : dosAttributes);
        put32(central, offset);
        central += e.name;
    }
    // The central directory starts right after the last entry's stored bytes.
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    // End record: both disk numbers 0, entry counts cut to 16 bits, central directory size and
    // offset, then comment length 0.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint16_t>(entries.size()));
    put16(out, static_cast<uint16_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// Adds the 30-byte fixed local header plus the name for each entry, and the packed size for every
// entry before the one asked for. With "a" storing 3 bytes followed by "bb", index 1 gives
// 30+1+3+30+2 = 66. An index past the end throws out_of_range.
std::size_t dataOffset(const std::vector<ZipEntry>& entries, std::size_t index) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        offset += 30 + entries[i].name.size();
        if (i == index)
            return offset;
        offset += pack(entries[i]).stored.size();
    }
    throw std::out_of_range("dataOffset");
}

void writeFile(const std::string& path, const std::string& bytes) {
    // Truncates any existing file; a failed open or write leaves the stream failed and throws.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace kv::test
