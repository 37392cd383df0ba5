// A package as the update host may deliver it, installed over a folder that
// holds an older installation. A refused package leaves that folder exactly as
// it was, and nothing is ever written beside it.
#include <cstdlib>

#include "tests/fuzz/fuzz_input.h"
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "updater/core/crash_safe_install.h"

namespace fs = std::filesystem;

namespace {


const fs::path& workFolder() {
    static const fs::path folder = [] {
        char name[] = "/tmp/kv-archive-fuzz-XXXXXX";
        KV_FUZZ_REQUIRE(::mkdtemp(name) != nullptr);
        return fs::path(name);
    }();
    return folder;
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Every file and folder below root with its content ("/" for a folder).
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_directory() && !entry.is_symlink()) {
            found[name] = "/";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            found[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& work = workFolder();
    const fs::path install = work / "install";
    fs::remove_all(install);
    fs::create_directories(install / "lib");
    writeFile(install / "kelvara", "old client");
    writeFile(install / "lib" / "x.so", "old library");
    const fs::path package = work / "update.zip";
    writeFile(package, std::string_view(reinterpret_cast<const char*>(data), size));

    const auto before = snapshot(install);
    const kv::updater::UnzipResult result = kv::updater::unzipPackage(package.string(), install.string());
    if (!result.ok) {
        KV_FUZZ_REQUIRE(!result.error.empty());
        KV_FUZZ_REQUIRE(snapshot(install) == before);
    }
    // Nothing beside the installation folder but the package.
    std::size_t beside = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(work))
        ++beside;
    KV_FUZZ_REQUIRE(beside == 2);
    return 0;
}
