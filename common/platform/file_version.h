#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace kv {

// The 52-byte fixed file information block of a Windows version resource.
struct FixedFileInfo {
    uint32_t signature;       // 0xFEEF04BD
    uint32_t structVersion;   // 0x00010000
    uint32_t fileVersionMS;   // major << 16 | minor
    uint32_t fileVersionLS;   // release << 16 | build
    uint32_t productVersionMS;
    uint32_t productVersionLS;
    uint32_t fileFlagsMask;
    uint32_t fileFlags;
    uint32_t fileOS;
    uint32_t fileType;
    uint32_t fileSubtype;
    uint32_t fileDateMS;
    uint32_t fileDateLS;
};
static_assert(sizeof(FixedFileInfo) == 52);

inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

constexpr FixedFileInfo makeFixedFileInfo(uint16_t major, uint16_t minor, uint16_t release,
                                          uint16_t build) {
    const uint32_t ms = uint32_t(major) << 16 | minor;
    const uint32_t ls = uint32_t(release) << 16 | build;
    return {kFixedFileInfoSignature, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x00040004, 1, 0, 0, 0};
}

struct FileVersion {
    uint16_t major = 0, minor = 0, release = 0, build = 0;
    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// Finds the fixed file information in a program file (ours or a Windows one) by
// scanning for its signature at 4-byte aligned offsets, and gives the file
// version. Nothing when the file is missing or carries no record. On Windows
// the system reads the program's version resource (VERSIONINFO) instead.
std::optional<FileVersion> readFileVersionRecord(const std::string& path);

} // namespace kv

// Puts the record into the program that expands it, where the reader finds it.
#define KV_EMBED_FILE_VERSION(major, minor, release, build)                                        \
    extern "C" __attribute__((used, aligned(16))) const ::kv::FixedFileInfo kvFixedFileInfo =       \
        ::kv::makeFixedFileInfo(major, minor, release, build)
