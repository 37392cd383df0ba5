/*
 * Creates a fresh folder under the system's temporary folder, makes it the current directory for
 * the object's lifetime, and on destruction returns to the saved directory before deleting the
 * folder and everything in it. Free helpers read, write and test whole files by path; relative
 * paths resolve inside the folder while an object lives.
 */
#include "temp_folder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kv::test {

TempWorkingFolder::TempWorkingFolder() {
    // Saved before the current directory changes, so the destructor can return to it.
    previous_ = std::filesystem::current_path().string();
#ifdef _WIN32
    // No mkdtemp: a name of the process and a counter, made only if new.
    static int made = 0;
    // create_directory returns false without an error when the name already exists, so the loop
    // moves on to the next counter value; a real error, or more than 10000 tries, throws.
    for (;;) {
        path_ = (std::filesystem::temp_directory_path() /
                 ("kv-settings-" + std::to_string(::_getpid()) + "-" + std::to_string(++made)))
                    .string();
        std::error_code error;
        if (std::filesystem::create_directory(path_, error))
            break;
        if (error || made > 10000)
            throw std::runtime_error("cannot create a temporary folder");
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "kv-settings-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place, so afterwards pattern holds the created
    // folder's path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
#endif
    std::filesystem::current_path(path_);
}

TempWorkingFolder::~TempWorkingFolder() {
    std::error_code ignored;
    // The folder is left before it is removed, since it is still the current directory; all errors
    // go into ignored so the destructor never throws.
    std::filesystem::current_path(previous_, ignored);
    // Folders the tests made read-only must become removable again.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    // trunc drops any old content, and binary keeps the bytes unchanged on Windows (no CRLF
    // translation).
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // flush returns the stream, which tests false if opening or writing failed.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

} // namespace kv::test
