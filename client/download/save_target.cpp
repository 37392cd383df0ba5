/*
 * Decides where a download may be written. Protected places are matched by file identity after
 * links are resolved, and by walking protected trees for files the target already is. uniqueTarget
 * numbers a name until it is free on disk and among reservations, and safeFileName reduces a
 * suggested name to one plain file name.
 */
#include "client/download/save_target.h"

#include <cstdlib>
#include <system_error>

namespace kv::download {

namespace fs = std::filesystem;

namespace {

// Protected folders are walked for links to their files; an installation
// holds a few hundred files at most, so the walk stops well beyond that.
constexpr int kMaxWalk = 20000;

// An error, such as a missing file, counts as not the same file.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

// The path with every link of its existing part followed.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    // weakly_canonical resolves links in the part that exists and appends the rest; on failure the
    // plain absolute path is used.
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? fs::absolute(path) : canonical;
}

bool insideFolder(const fs::path& path, const fs::path& folder) {
    // Ancestors are compared by identity, so case rules and links of the file
    // system hold, not the spelling.
    for (fs::path at = path; !at.empty(); at = at.parent_path()) {
        if (sameFile(at, folder))
            return true;
        // A root's parent is itself, so the walk stops there.
        if (at == at.root_path() || at.parent_path() == at)
            break;
    }
    return false;
}

#ifdef _WIN32
// Only ASCII letters are folded; other letters must match exactly.
bool sameName(std::wstring a, std::wstring b) {
    for (auto* s : {&a, &b})
        for (wchar_t& c : *s)
            if (c >= L'A' && c <= L'Z')
                c = wchar_t(c - L'A' + L'a');
    return a == b;
}
bool startsWithName(const fs::path& name, const fs::path& prefix) {
    const std::wstring n = name.native(), p = prefix.native();
    return n.size() >= p.size() && sameName(n.substr(0, p.size()), p);
}
#else
// Here the name must start with the prefix byte for byte.
bool startsWithName(const fs::path& name, const fs::path& prefix) {
    return name.native().starts_with(prefix.native());
}
#endif

// symlink_status lets a dangling link count as existing; the tree walk then catches symlinks or
// hard links into the folder, stopping after kMaxWalk entries.
bool linksIntoFolder(const fs::path& target, const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(target, error)))
        return false;
    int walked = 0;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator() && walked < kMaxWalk;
         it.increment(error), ++walked)
        if (it->is_regular_file(error) && sameFile(target, it->path()))
            return true;
    return false;
}

} // namespace

ProtectedPlaces clientPlaces(const fs::path& executableFolder, const fs::path& workingFolder) {
    ProtectedPlaces places;
    places.folders.push_back(executableFolder);
    // Added only when the variable is set and not empty.
    if (const char* packaged = std::getenv("KELVARA_PACKAGED_DIR"); packaged && *packaged)
        places.folders.emplace_back(packaged);
    places.dataFiles.push_back(workingFolder / "setting.ini");
    places.dataFiles.push_back(workingFolder / "upload_history.db");
    return places;
}

bool isProtectedTarget(const fs::path& target, const ProtectedPlaces& places) {
    // Folders are matched against the resolved path, while the link walk and the data-file
    // identity check use the target as given.
    const fs::path path = resolved(target);
    for (const fs::path& folder : places.folders)
        if (insideFolder(path, folder) || linksIntoFolder(target, folder))
            return true;
    for (const fs::path& file : places.dataFiles) {
        if (sameFile(target, file))
            return true;
        // In the data file's folder, "setting.ini.bak" or "upload_history.db-wal" begin with a
        // protected name and are refused.
        if (sameFile(path.parent_path(), file.parent_path()) &&
            startsWithName(path.filename(), file.filename()))
            return true;
    }
    return false;
}

fs::path uniqueTarget(const fs::path& folder, const fs::path& name,
                      const std::set<fs::path>& reserved) {
    const auto taken = [&](const fs::path& candidate) {
        std::error_code error;
        return reserved.count(candidate) > 0 || fs::exists(fs::symlink_status(candidate, error));
    };
    fs::path candidate = folder / name;
    if (!taken(candidate))
        return candidate;
    // "archive.tar.gz" numbers as "archive.tar (1).gz": only the last
    // extension counts, as for most browsers' plain names.
    const fs::path stem = name.stem();
    const fs::path extension = name.extension();
    // "CV.docx" taken: try "CV (1).docx", "CV (2).docx" and so on; ".bashrc" has an empty
    // extension and becomes ".bashrc (1)".
    for (int n = 1;; ++n) {
        fs::path numbered = stem;
        numbered += " (" + std::to_string(n) + ")";
        numbered += extension;
        candidate = folder / numbered;
        if (!taken(candidate))
            return candidate;
    }
}

fs::path safeFileName(const std::u16string& suggested) {
    std::u16string name;
    for (char16_t c : suggested) {
        if (c == u'/' || c == u'\\')
            name.clear(); // only the last part of a path is a name
        else if (c >= 0x20 && c != 0x7F)
            name += c;
    }
    // Trailing spaces and dots go, so "report. " becomes "report" and ".." becomes empty, hence
    // "download".
    while (!name.empty() && (name.back() == u' ' || name.back() == u'.'))
        name.pop_back();
    if (name.empty())
        name = u"download";
    return fs::path(name);
}

} // namespace kv::download
