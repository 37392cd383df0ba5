/*
 * Builds ZIP archives in memory, byte by byte, so tests control every field. makeZip packs each
 * ZipEntry (stored, raw-deflated, or generated zeros) and writes its local header and data to out.
 * At the same time it gathers the matching central-directory record in a second string, then
 * appends that directory and the end record. Sizes decides per entry whether the 32-bit size
 * fields overflow into a ZIP64 extra field, and declaredSize lets the headers state an unpacked
 * size other than the real one. dataOffset recomputes the same layout to find where an entry's
 * data starts.
 */
#include "tests/support/zip_writer.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <zlib.h>

namespace kv::test {

namespace {

// Writes little-endian, as ZIP requires: put16(0x0800) appends 0x00 then 0x08.
void put16(std::string& out, uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
void put32(std::string& out, uint32_t v) {
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}

std::string rawDeflate(const std::string& data) {
    z_stream z{};
    // Window bits of -15 give raw deflate with no zlib header or trailer, which is the form ZIP
    // method 8 stores.
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The buffer holds deflateBound's worst case plus 16 bytes, so a single Z_FINISH call must
    // reach Z_STREAM_END; otherwise this throws.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A fixed DOS time and date make every run produce identical bytes.
constexpr uint16_t kDosTime = (12 << 11) | (30 << 5);
constexpr uint16_t kDosDate = ((2024 - 1980) << 9) | (5 << 5) | 17;

struct Packed {
    std::string stored;
    uint32_t crc;
    uint64_t size; // of the data before packing
};

// Zero bytes, deflated block by block so that gigabytes need no memory.
Packed packZeros(uint64_t count) {
    // Feeds one 1 MiB zero block repeatedly and drains the output 64 KiB at a time. For example, 3
    // MiB + 5 bytes are three full blocks, then 5 bytes sent with Z_FINISH.
    const std::string block(1 << 20, '\0');
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Packed p{{}, 0, count};
    uLong crc = crc32(0, nullptr, 0);
    char out[1 << 16];
    uint64_t left = count;
    int flush = Z_NO_FLUSH;
    do {
        const uInt now = static_cast<uInt>(std::min<uint64_t>(left, block.size()));
        left -= now;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), now);
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        z.avail_in = now;
        // Loops while deflate filled the whole output buffer, since more output may still be
        // pending. On the last block it stops once the stream has ended.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            p.stored.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    p.crc = static_cast<uint32_t>(crc);
    return p;
}

Packed pack(const ZipEntry& e) {
    // zeroBytes takes precedence over data.
    if (e.zeroBytes > 0)
        return packZeros(e.zeroBytes);
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    return {e.deflate ? rawDeflate(e.data) : e.data, crc, e.data.size()};
}

// A 32-bit size field holding this value tells readers that the real size is in the ZIP64 extra
// field.
constexpr uint64_t kZip64 = 0xFFFFFFFF;

// The sizes the headers declare; both go into a ZIP64 field when either is too large.
struct Sizes {
    uint64_t packed, unpacked;
    bool zip64() const { return packed >= kZip64 || unpacked >= kZip64; }
    std::string extra() const {
        std::string out;
        if (!zip64())
            return out;
        // Header ID 0x0001 with 16 bytes of data: the unpacked size, then the packed size, each as
        // two 32-bit halves, low half first.
        put16(out, 0x0001);
        put16(out, 16);
        put32(out, uint32_t(unpacked & 0xFFFFFFFF));
        put32(out, uint32_t(unpacked >> 32));
        put32(out, uint32_t(packed & 0xFFFFFFFF));
        put32(out, uint32_t(packed >> 32));
        return out;
    }
};

Sizes sizesOf(const ZipEntry& e, const Packed& p) {
    // packed is always the real stored length, while unpacked is declaredSize when one is set. For
    // example, declaring(5) on a 1000-byte file makes the headers claim 5.
    return {p.stored.size(), e.declaredSize.value_or(p.size)};
}

} // namespace

namespace {

ZipEntry entry(std::string name, std::string data, bool deflate, uint32_t unixMode, bool folder) {
    ZipEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.deflate = deflate;
    e.unixMode = unixMode;
    e.folder = folder;
    return e;
}

} // namespace

ZipEntry ZipEntry::file(std::string name, std::string data, bool deflate) {
    // The octal modes are the Unix type and permission bits: 0100644 is a regular file, 040755 a
    // directory, and 0120777 a symbolic link whose data is the target path.
    return entry(std::move(name), std::move(data), deflate, 0100644, false);
}
ZipEntry ZipEntry::windowsFile(std::string name, std::string data, bool deflate) {
    // Mode 0 makes the central record say the entry was made on MS-DOS, with no Unix bits.
    return entry(std::move(name), std::move(data), deflate, 0, false);
}
ZipEntry ZipEntry::directory(std::string name) {
    return entry(std::move(name), {}, false, 040755, true);
}
ZipEntry ZipEntry::symlink(std::string name, std::string target) {
    return entry(std::move(name), std::move(target), false, 0120777, false);
}
ZipEntry ZipEntry::special(std::string name, uint32_t unixMode) {
    return entry(std::move(name), {}, false, unixMode, false);
}
ZipEntry ZipEntry::zeros(std::string name, uint64_t count) {
    ZipEntry e = entry(std::move(name), {}, true, 0100644, false);
    e.zeroBytes = count;
    return e;
}

std::string makeZip(const std::vector<ZipEntry>& entries) {
    std::string out;
    std::string central;
    for (const ZipEntry& e : entries) {
        const Packed p = pack(e);
        // Taken before the local header is written, so it is the header's offset that the central
        // record needs.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint16_t method = e.deflate ? 8 : 0;
        const Sizes sizes = sizesOf(e, p);
        // Version 4.5 is the one needed for ZIP64; 2.0 covers deflate.
        const uint16_t version = sizes.zip64() ? 45 : 20;
        const std::string extra = sizes.extra();
        put32(out, 0x04034b50);
        put16(out, version);
        put16(out, 0x0800); // names are UTF-8
        put16(out, method);
        put16(out, kDosTime);
        put16(out, kDosDate);
        put32(out, p.crc);
        // Sizes that do not fit are capped at the 0xFFFFFFFF marker; the real values sit in extra.
        put32(out, static_cast<uint32_t>(std::min(sizes.packed, kZip64)));
        put32(out, static_cast<uint32_t>(std::min(sizes.unpacked, kZip64)));
        put16(out, static_cast<uint16_t>(e.name.size()));
        put16(out, static_cast<uint16_t>(extra.size()));
        out += e.name;
        out += extra;
        out += p.stored;

        const bool unix = e.unixMode != 0;
        put32(central, 0x02014b50);
        // Version made by: high byte 3 (Unix) when the entry has a mode, otherwise 0 (MS-DOS).
        put16(central, uint16_t((unix ? 3 : 0) << 8 | version));
        put16(central, version);
        put16(central, 0x0800);
        put16(central, method);
        put16(central, kDosTime);
        put16(central, kDosDate);
        put32(central, p.crc);
        put32(central, static_cast<uint32_t>(std::min(sizes.packed, kZip64)));
        put32(central, static_cast<uint32_t>(std::min(sizes.unpacked, kZip64)));
        put16(central, static_cast<uint16_t>(e.name.size()));
        put16(central, static_cast<uint16_t>(extra.size()));
        // Comment length, starting disk number and internal attributes are all zero.
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        const uint32_t dosAttributes = e.folder ? 0x10 : 0x20;
        // Unix mode in the high 16 bits and DOS attributes in the low 16 (0x10 directory, 0x20
        // archive). For example, a 0100644 file gives 0x81A40020.
        put32(central, unix ? (e.unixMode << 16 | dosAttributes) : dosAttributes);
        put32(central, offset);
        central += e.name;
        central += extra;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    // End of central directory record: disk numbers 0, the entry count twice, the directory's size
    // and offset, and an empty comment.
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

std::size_t dataOffset(const std::vector<ZipEntry>& entries, std::size_t index) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Packed p = pack(entries[i]);
        // 30 is the fixed local header length. Each entry up to index is packed again, so a zeros
        // entry is deflated a second time. For example, an entry named "a.txt" with no ZIP64 field
        // puts its data at 35. An index past the end throws.
        offset += 30 + entries[i].name.size() + sizesOf(entries[i], p).extra().size();
        if (i == index)
            return offset;
        offset += p.stored.size();
    }
    throw std::out_of_range("dataOffset");
}

void writeFile(const std::string& path, const std::string& bytes) {
    // Truncates any existing file. A failed open or a failed write both leave the stream bad, and
    // either one throws.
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
