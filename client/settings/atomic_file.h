#pragma once
#include <string>
#include <string_view>

namespace kv::settings {

struct FileContent {
    enum class Status { Read, Missing, Unreadable };
    Status status;
    std::string bytes;
};

// The whole file in one open-read-close. A path whose file or folder does not
// exist is Missing; anything else that stops the read is Unreadable.
FileContent readWholeFile(const std::string& path);

// Replaces the file's content so that a crash or a full disk leaves either the
// old or the new content, never a mix: the bytes go into a new file in the
// same folder, which is flushed to the disk and renamed over the old one; the
// old file's permission bits (and owner, where allowed) carry over. A file the
// caller may not write is refused as it would be by a plain rewrite. A link is
// followed and its target replaced. Throws SettingsWriteError naming `path`;
// the old file is then unchanged.
void replaceFileAtomically(const std::string& path, std::string_view bytes);

} // namespace kv::settings
