#pragma once
#include <string>

namespace kv::history {

// What opening the history found, for the caller to tell the user once.
struct OpenOutcome {
    enum class Kind {
        Opened,          // the file was there and sound, or a new one was made
        ReplacedDamaged, // the file was damaged: moved aside, a new one started
    };
    Kind kind = Kind::Opened;
    std::string movedAsideTo; // ReplacedDamaged: the damaged file's new name
    std::string damage;       // ReplacedDamaged: what SQLite found wrong
};

} // namespace kv::history
