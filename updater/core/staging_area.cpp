#include "updater/core/staging_area.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "updater/core/package_plan.h"
#include "updater/core/package_reader.h"

namespace kv::updater {

namespace {

constexpr const char* kJournal = "journal";
constexpr const char* kJournalDraft = "journal.new";
const std::string kUnreadableJournal = "cannot read the journal of an interrupted installation: ";

// Names of the staging folder's own, short whatever the entry's name.
std::string stagedName(std::size_t index) { return "n" + std::to_string(index); }
std::string backupName(std::size_t index) { return "b" + std::to_string(index); }

std::string stagingPath(const std::string& folder) { return folder + "/" + kStagingFolder; }

// Anything there (also a name that cannot be examined) counts as present.
bool presentAt(int dirFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

void writeAll(int fd, const char* p, std::size_t left, const std::string& what) {
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            throw InstallFailure{"cannot write " + what + ": " + systemText(errno)};
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

void closeChecked(Fd& file, const std::string& what) {
    if (::close(std::exchange(file.fd, -1)) != 0)
        throw InstallFailure{"cannot write " + what + ": " + systemText(errno)};
}

// Puts the installation folder back as it was before the journal's
// replacement, from any point of it: a backup is moved back over whatever
// took its place, a new file whose staged copy has gone (so it was put in
// place) is removed, and the new folders, now empty, go. A run stopped while
// undoing leaves a state this undoes as well. Gives what could not be done.
std::string undo(int rootFd, int stagingFd, const InstallJournal& journal) {
    std::string problems;
    auto note = [&](const std::string& what) {
        problems += (problems.empty() ? "" : "; ") + what + ": " + systemText(errno);
    };
    for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
        if (it->replaces) {
            const std::string backup = backupName(it->index);
            if (presentAt(stagingFd, backup) &&
                ::renameat(stagingFd, backup.c_str(), rootFd, it->path.c_str()) != 0)
                note("cannot put back " + it->path);
        } else if (!presentAt(stagingFd, stagedName(it->index))) {
            if (::unlinkat(rootFd, it->path.c_str(), 0) != 0 && errno != ENOENT)
                note("cannot remove " + it->path);
        }
    }
    for (auto it = journal.newFolders.rbegin(); it != journal.newFolders.rend(); ++it)
        // A folder that holds something else now is not the installation's to remove.
        if (::unlinkat(rootFd, it->c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT &&
            errno != ENOTEMPTY && errno != EEXIST)
            note("cannot remove folder " + *it);
    return problems;
}

void removeStaging(const std::string& folder) {
    std::error_code ec;
    std::filesystem::remove_all(stagingPath(folder), ec);
    if (ec)
        throw InstallFailure{"cannot remove folder " + stagingPath(folder) + ": " + ec.message()};
}

// The journal's text; false when there is none.
bool readJournal(int stagingFd, std::string& text) {
    Fd in(::openat(stagingFd, kJournal, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0) {
        if (errno == ENOENT)
            return false;
        throw InstallFailure{kUnreadableJournal + systemText(errno)};
    }
    char buffer[65536];
    for (;;) {
        const ssize_t r = ::read(in.fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw InstallFailure{kUnreadableJournal + systemText(errno)};
        if (r == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(r));
    }
}

} // namespace

StagingArea::StagingArea(int rootFd, std::string folder)
    : rootFd_(rootFd), folder_(std::move(folder)) {
    if (::mkdirat(rootFd_, kStagingFolder, 0700) != 0)
        throw InstallFailure{"cannot create folder " + stagingPath(folder_) + ": " +
                             systemText(errno)};
    fd_ = Fd(::openat(rootFd_, kStagingFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd_.fd < 0) {
        InstallFailure failure{"cannot open folder " + stagingPath(folder_) + ": " +
                               systemText(errno)};
        ::unlinkat(rootFd_, kStagingFolder, AT_REMOVEDIR);
        throw failure;
    }
}

StagingArea::~StagingArea() {
    if (keep_)
        return;
    std::error_code ec;
    std::filesystem::remove_all(stagingPath(folder_), ec);
}

void StagingArea::stage(std::size_t index, const PlannedFile& file, PackageReader& reader) {
    const std::string name = stagedName(index);
    // Created with the entry's bits, so the creation mask takes its share.
    Fd out(::openat(fd_.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    file.mode));
    if (out.fd < 0)
        throw InstallFailure{"cannot write " + file.path + ": " + systemText(errno)};
    if (file.keepMode && ::fchmod(out.fd, file.mode) != 0)
        throw InstallFailure{"cannot write " + file.path + ": " + systemText(errno)};
    reader.readData(file.entryName, file.size, [&](const char* data, std::size_t size) {
        writeAll(out.fd, data, size, file.path);
    });
    if (file.mtimeKnown) {
        const timespec times[2] = {{0, UTIME_OMIT}, file.mtime};
        ::futimens(out.fd, times);
    }
    closeChecked(out, file.path);
}

void StagingArea::writeJournal(const InstallJournal& journal) {
    const std::string text = formatJournal(journal);
    Fd out(::openat(fd_.fd, kJournalDraft, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                    0600));
    if (out.fd < 0)
        throw InstallFailure{"cannot write the installation's journal: " + systemText(errno)};
    writeAll(out.fd, text.data(), text.size(), "the installation's journal");
    closeChecked(out, "the installation's journal");
    // Whole or not at all: a run stopped while writing it leaves no journal.
    if (::renameat(fd_.fd, kJournalDraft, fd_.fd, kJournal) != 0)
        throw InstallFailure{"cannot write the installation's journal: " + systemText(errno)};
}

void StagingArea::replace(const PackagePlan& plan, const std::function<void()>& pump) {
    InstallJournal journal;
    journal.newFolders = plan.newFolders;
    for (std::size_t i = 0; i < plan.files.size(); ++i)
        journal.files.push_back({i, plan.files[i].replaces, plan.files[i].path});
    writeJournal(journal);

    // Undoes the replacement after a failure; the journal goes only when that worked.
    auto putBack = [&]() -> std::string {
        const std::string problems = undo(rootFd_, fd_.fd, journal);
        if (problems.empty() && ::unlinkat(fd_.fd, kJournal, 0) == 0)
            return {};
        keep_ = true;
        return "; putting the old files back failed (" +
               (problems.empty() ? "journal: " + systemText(errno) : problems) +
               "), the next run tries again";
    };
    try {
        for (const std::string& folder : journal.newFolders)
            if (::mkdirat(rootFd_, folder.c_str(), 0755) != 0)
                throw InstallFailure{"cannot create folder " + folder + ": " + systemText(errno)};
        for (const InstallJournal::File& file : journal.files) {
            const std::string backup = backupName(file.index);
            const std::string staged = stagedName(file.index);
            if (file.replaces &&
                ::renameat(rootFd_, file.path.c_str(), fd_.fd, backup.c_str()) != 0)
                throw InstallFailure{"cannot move aside " + file.path + ": " + systemText(errno)};
            // A program still running from the old file keeps it.
            if (::renameat(fd_.fd, staged.c_str(), rootFd_, file.path.c_str()) != 0)
                throw InstallFailure{"cannot replace " + file.path + ": " + systemText(errno)};
            if (pump)
                pump();
        }
        // Done: from here on there is nothing to undo.
        if (::unlinkat(fd_.fd, kJournal, 0) != 0)
            throw InstallFailure{"cannot finish the installation: " + systemText(errno)};
    } catch (InstallFailure& failure) {
        failure.text += putBack();
        throw;
    } catch (...) {
        putBack();
        throw;
    }
}

void StagingArea::recover(int rootFd, const std::string& folder) {
    struct stat st {};
    if (::fstatat(rootFd, kStagingFolder, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        throw InstallFailure{"cannot examine " + stagingPath(folder) + ": " + systemText(errno)};
    }
    if (!S_ISDIR(st.st_mode))
        throw InstallFailure{stagingPath(folder) + " is in the way of the installation"};
    Fd staging(::openat(rootFd, kStagingFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (staging.fd < 0)
        throw InstallFailure{"cannot open " + stagingPath(folder) + ": " + systemText(errno)};
    std::string text;
    if (readJournal(staging.fd, text)) {
        const std::optional<InstallJournal> journal = parseJournal(text);
        if (!journal)
            throw InstallFailure{
                "an interrupted installation left a journal that cannot be read: " +
                stagingPath(folder) + "/" + kJournal};
        const std::string problems = undo(rootFd, staging.fd, *journal);
        if (!problems.empty())
            throw InstallFailure{"an interrupted installation could not be undone: " + problems};
        if (::unlinkat(staging.fd, kJournal, 0) != 0)
            throw InstallFailure{"cannot remove the journal of an interrupted installation: " +
                                 systemText(errno)};
    }
    removeStaging(folder);
}

} // namespace kv::updater
