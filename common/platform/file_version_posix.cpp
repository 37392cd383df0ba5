#include "common/platform/file_version.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace kv {

namespace {

uint32_t readLE32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The signature alone may also stand in code (as an operand); a real record has
// the structure version 1.0 and a flags mask within the defined bits.
bool looksLikeRecord(const unsigned char* p) {
    return readLE32(p) == kFixedFileInfoSignature && readLE32(p + 4) == 0x00010000 &&
           (readLE32(p + 24) & ~0x3Fu) == 0;
}

} // namespace

std::optional<FileVersion> readFileVersionRecord(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    constexpr std::size_t kChunk = 1 << 20;
    constexpr std::size_t kRecord = sizeof(FixedFileInfo);
    // Chunks are multiples of 4, so buffer offsets keep the file's alignment.
    std::vector<unsigned char> buffer;
    for (;;) {
        const std::size_t kept = buffer.size();
        buffer.resize(kept + kChunk);
        in.read(reinterpret_cast<char*>(buffer.data() + kept), kChunk);
        buffer.resize(kept + static_cast<std::size_t>(in.gcount()));
        const bool atEnd = !in;
        std::size_t i = 0;
        for (; i + kRecord <= buffer.size(); i += 4) {
            const unsigned char* p = buffer.data() + i;
            if (looksLikeRecord(p)) {
                const uint32_t ms = readLE32(p + 8);
                const uint32_t ls = readLE32(p + 12);
                return FileVersion{uint16_t(ms >> 16), uint16_t(ms & 0xFFFF), uint16_t(ls >> 16),
                                   uint16_t(ls & 0xFFFF)};
            }
        }
        if (atEnd)
            return std::nullopt;
        // Keep the unscanned tail (shorter than a record) for the next chunk.
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

} // namespace kv
