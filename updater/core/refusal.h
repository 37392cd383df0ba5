#pragma once

namespace kv::updater {

// Why an update was not installed although it was offered. Each has its own
// message for the user; the client is started after it as after any failed
// update.
enum class Refusal {
    None,
    Signature,     // no signature, or not one of the publisher's keys
    Incomplete,    // signed, but lacking what a signed update must carry
    Product,       // the update information is for another product
    Expired,       // the update information is past its last valid day
    ExpiredNotice, // ... on the up-to-date path: nothing to install, only told
    OlderVersion,  // it would install an older client than the installed one
    SizeOrHash,    // the package is not the one that was signed, or too large
    ClientVersion, // the package's client lacks the signed version
    UserData,      // the update would touch the user's files or leave the folder
};

} // namespace kv::updater
