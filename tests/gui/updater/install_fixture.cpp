/*
 * Makes a disposable installation: `mkdtemp` creates a fresh root under /tmp, and "install dir/"
 * inside it becomes the folder. When asked, the constructor places an executable copy of the built
 * client there under the name "kelvara". The destructor removes the whole root. The
 * version-patching `clientBytes` overload returns the client's bytes with their version record
 * replaced.
 */
#include "tests/gui/updater/install_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "common/platform/file_version.h"
#include "tests/support/zip_writer.h"

namespace fs = std::filesystem;

InstallFolder::InstallFolder(bool withClient) {
    // `mkdtemp` rewrites the trailing XXXXXX in place, so the pattern must be a writable array,
    // not a literal pointer.
    char pattern[] = "/tmp/kv-updater-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("no temporary folder");
    root_ = pattern;
    folder_ = root_ + "/install dir/";
    fs::create_directories(folder_);
    if (withClient) {
        fs::copy_file(recordingClient(), folder_ + "kelvara");
        fs::permissions(folder_ + "kelvara", fs::perms(0755));
    }
}

InstallFolder::~InstallFolder() {
    // The error_code form keeps the destructor from throwing when removal fails.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string InstallFolder::started() const {
    return fs::exists(folder_ + "started.txt") ? kv::test::readFile(folder_ + "started.txt") : "";
}

std::string InstallFolder::recordingClient() { return KV_RECORDING_CLIENT; }

std::string InstallFolder::clientBytes() { return kv::test::readFile(recordingClient()); }

std::string InstallFolder::clientBytes(std::uint16_t major, std::uint16_t minor,
                                       std::uint16_t release, std::uint16_t build) {
    std::string bytes = clientBytes();
    const kv::FixedFileInfo record = kv::makeFixedFileInfo(major, minor, release, build);
    // The reader finds the record by its signature at a 4-byte boundary.
    for (std::size_t at = 0; at + sizeof record <= bytes.size(); at += 4) {
        std::uint32_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if (word == kv::kFixedFileInfoSignature) {
            std::memcpy(bytes.data() + at, &record, sizeof record);
            return bytes;
        }
    }
    throw std::runtime_error("the recording client carries no version record");
}
