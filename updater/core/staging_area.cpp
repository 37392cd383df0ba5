#include "updater/core/staging_area.h"

#include <cerrno>
#include <utility>

#include "updater/core/entry_name.h"
#include "updater/core/package_plan.h"
#include "updater/core/package_reader.h"

namespace kv::updater {

namespace {

constexpr const char* kJournal = "journal";
constexpr const char* kJournalDraft = "journal.new";
const std::string kUnreadableJournal = "cannot read the journal of an interrupted installation: ";

// Names of the staging folder's own, short whatever the entry's name.
std::string stagedName(std::size_t index) {
    return "n" + std::to_string(index);
}
std::string backupName(std::size_t index) {
    return "b" + std::to_string(index);
}
std::string removedName(std::size_t index) {
    return "r" + std::to_string(index);
}

std::string stagingPath(const std::string& folder) {
    return folder + "/" + kStagingFolder;
}

// Anything there (also a name that cannot be examined) counts as present.
bool presentAt(const InstallFolder& folder, const std::string& name) {
    NodeInfo info;
    return folder.look(name, info) || errno != ENOENT;
}

// Calls act with the folder that holds path's last part and that part; the
// folders on the way are opened one by one, never through a link. False with
// errno set when one is missing (ENOENT) or no real folder.
bool withParent(const InstallFolder& folder, const std::vector<std::string>& parts,
                std::size_t at,
                const std::function<bool(const InstallFolder&, const std::string&)>& act) {
    if (at + 1 == parts.size())
        return act(folder, parts[at]);
    const InstallFolder next = folder.child(parts[at]);
    return next.isOpen() && withParent(next, parts, at + 1, act);
}

bool withParent(const InstallFolder& root, const std::string& path,
                const std::function<bool(const InstallFolder&, const std::string&)>& act) {
    return withParent(root, splitRelativeName(path).parts, 0, act);
}

// Puts the installation folder back as it was before the journal's
// replacement, from any point of it: a backup is moved back over whatever
// took its place, a new file whose staged copy has gone (so it was put in
// place) is removed, and the new folders, now empty, go. A run stopped while
// undoing leaves a state this undoes as well. Gives what could not be done.
std::string undo(const InstallFolder& root, const InstallFolder& staging,
                 const InstallJournal& journal) {
    std::string problems;
    auto note = [&](const std::string& what) {
        problems += (problems.empty() ? "" : "; ") + what + ": " + systemText(errno);
    };
    // The removals came last, so they are undone first: a removed name that
    // the package installed is back before its file is undone.
    for (auto it = journal.removals.rbegin(); it != journal.removals.rend(); ++it) {
        const std::string removed = removedName(it->index);
        if (presentAt(staging, removed) &&
            !withParent(root, it->path, [&](const InstallFolder& parent, const std::string& last) {
                return InstallFolder::moveToFree(staging, removed, parent, last);
            }))
            note("cannot put back " + it->path);
    }
    for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
        if (it->replaces) {
            const std::string backup = backupName(it->index);
            if (presentAt(staging, backup) && !InstallFolder::move(staging, backup, root, it->path))
                note("cannot put back " + it->path);
        } else if (!presentAt(staging, stagedName(it->index))) {
            if (!root.removeFile(it->path) && errno != ENOENT)
                note("cannot remove " + it->path);
        }
    }
    for (auto it = journal.newFolders.rbegin(); it != journal.newFolders.rend(); ++it)
        // A folder that holds something else now is not the installation's to remove.
        if (!root.removeFolder(*it) && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
            note("cannot remove folder " + *it);
    return problems;
}

void removeStaging(const InstallFolder& root, const std::string& folder) {
    if (!root.removeTree(kStagingFolder))
        throw InstallFailure{"cannot remove folder " + stagingPath(folder) + ": " +
                             systemText(errno)};
}

// The journal's text; false when there is none.
bool readJournal(const InstallFolder& staging, std::string& text) {
    if (staging.readAll(kJournal, text))
        return true;
    if (errno == ENOENT)
        return false;
    throw InstallFailure{kUnreadableJournal + systemText(errno)};
}

void writeWhole(OutputFile& out, const char* data, std::size_t size, const std::string& what) {
    if (!out.write(data, size))
        throw InstallFailure{"cannot write " + what + ": " + systemText(errno)};
}

void closeChecked(OutputFile& out, const std::string& what) {
    if (!out.close())
        throw InstallFailure{"cannot write " + what + ": " + systemText(errno)};
}

} // namespace

StagingArea::StagingArea(const InstallFolder& root, std::string folder)
    : root_(root), folder_(std::move(folder)) {
    if (!root_.makeFolder(kStagingFolder, 0700))
        throw InstallFailure{"cannot create folder " + stagingPath(folder_) + ": " +
                             systemText(errno)};
    staging_ = root_.child(kStagingFolder);
    if (!staging_.isOpen()) {
        InstallFailure failure{"cannot open folder " + stagingPath(folder_) + ": " +
                               systemText(errno)};
        root_.removeFolder(kStagingFolder);
        throw failure;
    }
}

StagingArea::~StagingArea() {
    // What stays is removed by the next run.
    if (!keep_)
        root_.removeTree(kStagingFolder);
}

void StagingArea::stage(std::size_t index, const PlannedFile& file, PackageReader& reader) {
    // Created with the entry's bits, so the creation mask takes its share.
    OutputFile out = staging_.create(stagedName(index), file.mode, file.keepMode);
    if (!out.isOpen())
        throw InstallFailure{"cannot write " + file.path + ": " + systemText(errno)};
    reader.readData(file.entryName, file.size, [&](const char* data, std::size_t size) {
        writeWhole(out, data, size, file.path);
    });
    if (file.mtimeKnown)
        out.setModified(file.mtime);
    closeChecked(out, file.path);
}

void StagingArea::stageAll(const std::string& archivePath, const PackagePlan& plan,
                           const std::function<void()>& pump) {
    if (plan.files.empty())
        return; // an archive without entries is not one the reader opens
    PackageReader reader(archivePath);
    EntryHeader header;
    std::size_t next = 0;
    for (std::size_t entry = 0; reader.next(header); ++entry) {
        if (next < plan.files.size() && plan.files[next].entry == entry) {
            if (header.name != plan.files[next].entryName)
                throw InstallFailure{"the package changed while it was installed"};
            stage(next, plan.files[next], reader);
            ++next;
        }
        if (pump)
            pump();
    }
    if (next != plan.files.size())
        throw InstallFailure{"the package changed while it was installed"};
}

std::string StagingArea::stagedProgramPath(std::size_t index) const {
    return programPath(stagingPath(folder_), stagedName(index));
}

void StagingArea::writeJournal(const InstallJournal& journal) {
    const std::string text = formatJournal(journal);
    const std::string what = "the installation's journal";
    if (!staging_.removeFile(kJournalDraft) && errno != ENOENT)
        throw InstallFailure{"cannot write " + what + ": " + systemText(errno)};
    OutputFile out = staging_.create(kJournalDraft, 0600, false);
    if (!out.isOpen())
        throw InstallFailure{"cannot write " + what + ": " + systemText(errno)};
    writeWhole(out, text.data(), text.size(), what);
    closeChecked(out, what);
    // Whole or not at all: a run stopped while writing it leaves no journal.
    if (!InstallFolder::move(staging_, kJournalDraft, staging_, kJournal))
        throw InstallFailure{"cannot write " + what + ": " + systemText(errno)};
}

void StagingArea::replace(const PackagePlan& plan, const std::vector<std::string>& removals,
                          const std::function<void()>& pump) {
    InstallJournal journal;
    journal.newFolders = plan.newFolders;
    for (std::size_t i = 0; i < plan.files.size(); ++i)
        journal.files.push_back({i, plan.files[i].replaces, plan.files[i].path});
    for (std::size_t i = 0; i < removals.size(); ++i)
        journal.removals.push_back({i, removals[i]});
    writeJournal(journal);

    // Undoes the replacement after a failure; the journal goes only when that worked.
    auto putBack = [&]() -> std::string {
        const std::string problems = undo(root_, staging_, journal);
        if (problems.empty() && staging_.removeFile(kJournal))
            return {};
        keep_ = true;
        return "; putting the old files back failed (" +
               (problems.empty() ? "journal: " + systemText(errno) : problems) +
               "), the next run tries again";
    };
    try {
        for (const std::string& folder : journal.newFolders)
            if (!root_.makeFolder(folder, 0755))
                throw InstallFailure{"cannot create folder " + folder + ": " + systemText(errno)};
        for (const InstallJournal::File& file : journal.files) {
            const std::string backup = backupName(file.index);
            const std::string staged = stagedName(file.index);
            if (file.replaces && !InstallFolder::move(root_, file.path, staging_, backup))
                throw InstallFailure{"cannot move aside " + file.path + ": " + systemText(errno)};
            // A program still running from the old file keeps it.
            if (!InstallFolder::move(staging_, staged, root_, file.path))
                throw InstallFailure{"cannot replace " + file.path + ": " + systemText(errno)};
            if (pump)
                pump();
        }
        for (const InstallJournal::Removal& removal : journal.removals) {
            const std::string removed = removedName(removal.index);
            const bool moved = withParent(
                root_, removal.path, [&](const InstallFolder& parent, const std::string& last) {
                    NodeInfo info;
                    if (!parent.look(last, info))
                        return false;
                    return InstallFolder::moveToFree(parent, last, staging_, removed);
                });
            // A name that is not there (nor a folder on its way) is nothing to remove.
            if (!moved && errno != ENOENT && errno != ENOTDIR)
                throw InstallFailure{"cannot remove " + removal.path + ": " + systemText(errno)};
            if (pump)
                pump();
        }
        // Done: from here on there is nothing to undo.
        if (!staging_.removeFile(kJournal))
            throw InstallFailure{"cannot finish the installation: " + systemText(errno)};
    } catch (InstallFailure& failure) {
        failure.text += putBack();
        throw;
    } catch (...) {
        putBack();
        throw;
    }
    if (pump)
        pump();
}

void StagingArea::recover(const InstallFolder& root, const std::string& folder) {
    NodeInfo info;
    if (!root.look(kStagingFolder, info)) {
        if (errno == ENOENT)
            return;
        throw InstallFailure{"cannot examine " + stagingPath(folder) + ": " + systemText(errno)};
    }
    if (info.kind != NodeKind::Folder)
        throw InstallFailure{stagingPath(folder) + " is in the way of the installation"};
    const InstallFolder staging = root.child(kStagingFolder);
    if (!staging.isOpen())
        throw InstallFailure{"cannot open " + stagingPath(folder) + ": " + systemText(errno)};
    std::string text;
    if (readJournal(staging, text)) {
        const std::optional<InstallJournal> journal = parseJournal(text);
        if (!journal)
            throw InstallFailure{
                "an interrupted installation left a journal that cannot be read: " +
                stagingPath(folder) + "/" + kJournal};
        const std::string problems = undo(root, staging, *journal);
        if (!problems.empty())
            throw InstallFailure{"an interrupted installation could not be undone: " + problems};
        if (!staging.removeFile(kJournal))
            throw InstallFailure{"cannot remove the journal of an interrupted installation: " +
                                 systemText(errno)};
    }
    removeStaging(root, folder);
}

} // namespace kv::updater
