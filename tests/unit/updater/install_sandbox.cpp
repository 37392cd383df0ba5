/*
 * Creates a fresh folder tree for each test under the system temp folder and removes it again. The
 * constructor names the root from the process id and the test name and calls reset. reset rebuilds
 * the installation folder with the old client and readme, and the outside folder with
 * precious.txt. snapshot records every path below the root, and changes turns two snapshots into
 * readable lines.
 */
#include "tests/unit/updater/install_sandbox.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace kv::test {

namespace {

// A test's name as one path part ("Suite/Case/0" names a parameterised one).
std::string part(std::string name) {
    // Parameterised names hold slashes, which would otherwise create nested folders.
    for (char& c : name)
        if (c == '/')
            c = '-';
    return name;
}

} // namespace

InstallSandbox::InstallSandbox(const std::string& name)
    : root(fs::temp_directory_path() /
           ("kv-install-" + std::to_string(::getpid()) + "-" + part(name))),
      install(root / "install dir"), outside(root / "outside") {
    reset();
}

InstallSandbox::~InstallSandbox() {
    // The error_code overload reports failure instead of throwing, so the destructor never throws.
    std::error_code ec;
    fs::remove_all(root, ec);
}

void InstallSandbox::reset() const {
    // Clears anything left from an earlier run with the same process id and name before
    // rebuilding.
    fs::remove_all(root);
    fs::create_directories(install);
    fs::create_directories(outside);
    writeFile((outside / "precious.txt").string(), "precious");
    writeFile((install / "kelvara").string(), "old client");
    fs::permissions(install / "kelvara", fs::perms(0755));
    writeFile((install / "readme.txt").string(), "old readme");
    fs::permissions(install / "readme.txt", fs::perms(0644));
}

void InstallSandbox::putPackage(const std::vector<ZipEntry>& entries) const {
    writeFile(package(), makeZip(entries));
}

bool InstallSandbox::hasStaging() const {
    // symlink_status counts a staging link too, even one that leads nowhere.
    return fs::exists(fs::symlink_status(install / ".kv-staging"));
}

InstallSandbox::Snapshot InstallSandbox::snapshot() const {
    Snapshot files;
    // The iterator does not follow directory links by default, so a link is recorded as a link and
    // not walked into.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const fs::file_status st = fs::symlink_status(e.path());
        const std::string bits = std::to_string(unsigned(st.permissions() & fs::perms::mask));
        if (fs::is_directory(st))
            files[e.path().string()] = "<dir " + bits + ">";
        else if (fs::is_symlink(st))
            files[e.path().string()] = "<link to " + fs::read_symlink(e.path()).string() + ">";
        else
            files[e.path().string()] = "<file " + bits + "> " + readFile(e.path().string());
    }
    return files;
}

std::string changes(const InstallSandbox::Snapshot& before, const InstallSandbox::Snapshot& after) {
    std::string out;
    // The first pass finds added and changed paths and the second finds removed ones; an empty
    // result means the trees match in kind, bits and content.
    for (const auto& [path, content] : after) {
        const auto it = before.find(path);
        if (it == before.end())
            out += "added " + path + "\n";
        else if (it->second != content)
            out += "changed " + path + "\n";
    }
    for (const auto& [path, content] : before)
        if (!after.count(path))
            out += "removed " + path + "\n";
    return out;
}

} // namespace kv::test
