#pragma once
#include "client/settings/temporary_file.h"

#include <string>
#include <string_view>

namespace kv::settings {

struct FileContent {
    // NotAFile: something other than a regular file has the name (a folder, a
    // FIFO, a device); it reads as missing and is never written.
    enum class Status { Read, Missing, NotAFile, Unreadable };
    Status status;
    std::string bytes;
};

// The whole file in one open-read-close. A path whose file or folder does not
// exist is Missing; a name that holds no regular file is NotAFile, found
// without opening it (a FIFO would block, a device might never end); anything
// else that stops the read is Unreadable.
FileContent readWholeFile(const std::string& path);

// Replaces the file's content so that a crash or a full disk leaves either the
// old or the new content, never a mix: the bytes go into a new file in the
// same folder, which is flushed to the disk and renamed over the old one; the
// old file's permission bits (and owner, where allowed) carry over. The new
// file has no name until it is complete where the file system allows
// (TemporaryName), and temporaries that killed writers left behind are removed,
// so no litter stays in the folder. A file the caller may not write, or a name
// that holds no regular file, is refused as it would be by a plain rewrite. A
// link is followed and its target replaced. Throws SettingsWriteError naming
// `path`; the old file is then unchanged.
void replaceFileAtomically(const std::string& path, std::string_view bytes,
                           TemporaryName naming = TemporaryName::WhenComplete);

} // namespace kv::settings
