#pragma once
#include <string>

namespace kv::settings {

// How a replacement file comes into being beside the file it replaces.
enum class TemporaryName {
    // An unnamed file (O_TMPFILE) that gets a name only when it is complete,
    // where the file system offers one; otherwise as FromTheStart.
    WhenComplete,
    // A file named "<target>.tmp<pid>-<n>" from the start. A writer killed
    // part-way leaves it behind, and a later write removes it.
    FromTheStart,
};

// A new, empty file in the folder of `target`, open for writing. Its
// descriptor is closed with the object; unless it has been put in place, a
// named one is removed then too.
class TemporaryFile {
  public:
    TemporaryFile(const std::string& target, TemporaryName naming);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // -1 when no file could be made.
    int descriptor() const { return fd_; }
    // True while the file has no name: it was made unnamed and has not been
    // put in place (when replaceTarget fails so, the file system could not
    // name it, and a named temporary may serve instead).
    bool unnamed() const { return fd_ >= 0 && name_.empty(); }

    // Gives the (complete, flushed) file the target's name, replacing the old
    // file in one step. False when that fails; the old file is then untouched.
    bool replaceTarget();

  private:
    bool giveName();

    std::string target_;
    std::string name_; // empty while the file has none
    int fd_ = -1;
};

// Removes the temporaries "<target>.tmp<pid>-<n>" of writers that no longer
// run (no process has that pid), so that a killed writer's leftover does not
// stay in the user's folder. Best effort: what cannot be removed stays.
void removeDeadWritersTemporaries(const std::string& target);

} // namespace kv::settings
