#include "tests/gui/updater/install_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/unit/updater/zip_writer.h"

namespace fs = std::filesystem;

InstallFolder::InstallFolder(bool withClient) {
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
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string InstallFolder::started() const {
    return fs::exists(folder_ + "started.txt") ? kv::test::readFile(folder_ + "started.txt") : "";
}

std::string InstallFolder::recordingClient() { return KV_RECORDING_CLIENT; }

std::string InstallFolder::clientBytes() { return kv::test::readFile(recordingClient()); }
