#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/zip_writer.h"

namespace kv::test {

// A sandbox for installation tests: the installation folder "install dir"
// (with a blank) holding an old client (0755) and readme, and beside it a
// folder "outside" that nothing may touch.
class InstallSandbox {
public:
    explicit InstallSandbox(const std::string& name);
    ~InstallSandbox();
    InstallSandbox(const InstallSandbox&) = delete;
    InstallSandbox& operator=(const InstallSandbox&) = delete;

    // Back to the first state, without a package.
    void reset() const;

    std::string folder() const { return install.string() + "/"; }
    std::string package() const { return (install / "update.zip").string(); }
    void putPackage(const std::vector<ZipEntry>& entries) const;
    bool hasStaging() const;

    // Every path below the sandbox with its kind, permission bits and content.
    using Snapshot = std::map<std::string, std::string>;
    Snapshot snapshot() const;

    std::filesystem::path root, install, outside;
};

// The paths whose presence, bits or content differ, so a failure stays readable.
std::string changes(const InstallSandbox::Snapshot& before, const InstallSandbox::Snapshot& after);

} // namespace kv::test
