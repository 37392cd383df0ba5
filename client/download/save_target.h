#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kv::download {

// The places a downloaded file must never be written to: the installation
// (every file below its folders: programs, libraries, whatever an update
// installed) and the user's data files beside the settings, with their
// temporaries, journals and damaged copies.
struct ProtectedPlaces {
    std::vector<std::filesystem::path> folders;   // whole trees
    std::vector<std::filesystem::path> dataFiles; // each name, and any name that begins with it
};

// The client's own places: the executable's folder, the packaged programs'
// folder when the launcher names one (KELVARA_PACKAGED_DIR), and setting.ini
// and upload_history.db in the working folder.
ProtectedPlaces clientPlaces(const std::filesystem::path& executableFolder,
                             const std::filesystem::path& workingFolder);

// Whether a save to target would write over one of the places: the target lies
// inside a protected folder (after links are followed, names compared as the
// file system does), is one of the data files or begins with its name in the
// same folder, or is an existing file that is the same file as one in a
// protected folder (a link to it).
bool isProtectedTarget(const std::filesystem::path& target, const ProtectedPlaces& places);

// The name in folder that neither exists nor is reserved, the way browsers
// number copies: "CV.docx", then "CV (1).docx", "CV (2).docx" ...; a name
// without an extension (or a dot file) gets the number at its end.
std::filesystem::path uniqueTarget(const std::filesystem::path& folder,
                                   const std::filesystem::path& name,
                                   const std::set<std::filesystem::path>& reserved = {});

// The suggested name made safe to be a file name in one folder: no folder
// parts, no control characters, never empty, "." or "..".
std::filesystem::path safeFileName(const std::u16string& suggested);

} // namespace kv::download
