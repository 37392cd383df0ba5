/*
 * Records each step of a download's upload in a history store, which is opened on first use and
 * switched off for the rest of the run when it throws. Every store access goes through use(),
 * which runs the work, turns an exception into switchOff, and then calls flush(). flush() emits
 * the changes the store's listener collected and rereads the unseen-failure count. File hashes are
 * computed on a one-thread pool and posted back to the application's thread. There setHash runs
 * only while the alive_ token exists, and hashing_ lets capturedSha256 withhold a hash that is
 * about to be replaced.
 */
#include "client/history/window/upload_history_log.h"

#include "client/history/history_error.h"
#include "client/history/sha256_file.h"
#include "client/history/upload_state.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <exception>
#include <optional>

using kv::history::HistoryChange;
using kv::history::HistoryRow;
using kv::history::HistoryStore;
using kv::history::UploadState;

namespace {

// Gives no value when the path is missing or is not a regular file, so the row stores no size
// rather than 0.
std::optional<std::int64_t> fileSize(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return info.size();
}

// FileError, and any value not listed, falls through to FileUnreadable.
UploadState stateFor(kv::UploadEvent event) {
    switch (event) {
    case kv::UploadEvent::WaitingLogin:
        return UploadState::WaitingLogin;
    case kv::UploadEvent::Sent:
        return UploadState::Sent;
    case kv::UploadEvent::Succeeded:
        return UploadState::Succeeded;
    case kv::UploadEvent::Failed:
    case kv::UploadEvent::FileChanged: // a failure whose message says why
        return UploadState::Failed;
    case kv::UploadEvent::FileError:
        break;
    }
    return UploadState::FileUnreadable;
}

} // namespace

UploadHistoryLog::UploadHistoryLog(const QString& path, QObject* parent)
    : QObject(parent), path_(path) {
    // With one thread, hashes run one file at a time, in the order they were started.
    hashPool_.setMaxThreadCount(1);
}

// The order matters. Dropping alive_ first makes any result still queued skip hashed(). clear()
// drops hashes not yet started, and waitForDone() blocks until a running one returns.
UploadHistoryLog::~UploadHistoryLog() {
    alive_.reset(); // a hash still on its way finds no log to tell
    hashPool_.clear();
    hashPool_.waitForDone();
}

bool UploadHistoryLog::open() {
    if (opened_)
        return isOn();
    // Set before the attempt, so a failed open is never retried; later calls only report isOn().
    opened_ = true;
    try {
        store_ = std::make_unique<HistoryStore>(path_.toStdString());
    } catch (const std::exception& error) {
        switchOff(QString::fromUtf8(error.what()));
        return false;
    }
    // The listener only collects changes. flush() emits them after the work in use() returns, so
    // listeners never run inside a store call.
    store_->setListener([this](const HistoryChange& change) { changes_.push_back(change); });
    const auto& outcome = store_->openOutcome();
    if (outcome.kind == kv::history::OpenOutcome::Kind::ReplacedDamaged && alert)
        alert(QStringLiteral("上传记录文件已损坏（%1），已移到 %2，并新建了上传记录")
                  .arg(QString::fromStdString(outcome.damage),
                       QString::fromStdString(outcome.movedAsideTo)));
    // If this read throws, use() has already switched off and unseen_ stays 0.
    use([this](HistoryStore& store) { unseen_ = store.unseenFailures(); });
    if (unseen_ > 0)
        emit unseenFailuresChanged(unseen_);
    return isOn();
}

bool UploadHistoryLog::use(const std::function<void(HistoryStore&)>& work) {
    if (!store_)
        return false;
    try {
        work(*store_);
    } catch (const std::exception& error) {
        // HistoryError above all; anything else the store throws is no reason
        // to stop an upload either.
        switchOff(QString::fromUtf8(error.what()));
        return false;
    }
    // flush() calls use() for the count. That nested call finds changes_ empty unless the read
    // itself produced changes, so the recursion ends.
    flush();
    return true;
}

void UploadHistoryLog::switchOff(const QString& reason) {
    // The store and pending changes go before any signal, so a slot that calls use(), such as the
    // model's reload, gets false and sees nothing stale.
    store_.reset();
    changes_.clear();
    offReason_ = reason;
    if (unseen_ != 0) {
        unseen_ = 0;
        emit unseenFailuresChanged(0);
    }
    emit switchedOff(reason);
    if (alert)
        alert(QStringLiteral("上传记录无法使用，本次运行不再记录：") + reason);
}

void UploadHistoryLog::flush() {
    if (changes_.empty())
        return;
    // Listeners read the store again; their reads must not see these twice.
    const auto told = std::move(changes_);
    // A moved-from vector is only valid-but-unspecified; clear() makes it empty, so a re-entrant
    // flush from a slot emits nothing twice.
    changes_.clear();
    for (const HistoryChange& change : told)
        emit historyChanged(change);
    std::int64_t unseen = unseen_;
    // unseen starts at the current count, so a failed read emits nothing.
    if (use([&](HistoryStore& store) { unseen = store.unseenFailures(); }) && unseen != unseen_) {
        unseen_ = unseen;
        emit unseenFailuresChanged(unseen_);
    }
}

std::int64_t UploadHistoryLog::now() const {
    // The clock hook lets callers fix the time; otherwise this uses wall-clock seconds.
    return clock ? clock() : QDateTime::currentSecsSinceEpoch();
}

void UploadHistoryLog::recordDownload(const Download& download) {
    if (!open())
        return;
    kv::history::NewDownload row;
    row.key = download.key;
    row.filePath = download.filePath.toStdString();
    row.siteCaption = download.siteCaption.toStdString();
    row.siteHost = download.siteHost.toStdString();
    row.downloadedAt = now();
    row.sizeBytes = fileSize(download.filePath);
    // A download that is only announced is still recorded and hashed, with state DownloadOnly.
    row.state = download.queued ? UploadState::Queued : UploadState::DownloadOnly;
    std::int64_t id = 0;
    // The file is hashed only when the row was written; otherwise id is never used.
    if (use([&](HistoryStore& store) { id = store.addDownload(row); }))
        hashLater(id, download.filePath);
}

void UploadHistoryLog::restoreQueued(const std::string& key, const std::u16string& path) {
    if (!open())
        return;
    const QString filePath = QString::fromStdU16String(path);
    kv::history::NewDownload row;
    row.key = key;
    row.filePath = filePath.toStdString();
    row.downloadedAt = now();
    row.sizeBytes = fileSize(filePath);
    std::int64_t id = 0;
    bool hashed = false;
    if (!use([&](HistoryStore& store) {
            id = store.restoreQueued(row, row.downloadedAt);
            const auto restored = store.row(id);
            // When the restored row already carries a hash, it is not computed again.
            hashed = restored && !restored->sha256.empty();
        }))
        return;
    if (!hashed)
        hashLater(id, filePath);
}

void UploadHistoryLog::recordEvent(const std::string& key, kv::UploadEvent event,
                                   const std::u16string& message) {
    if (!open())
        return;
    // Example: FileChanged maps to Failed, so its message is kept; Sent maps to a non-failure, so
    // the stored reason becomes "".
    const UploadState state = stateFor(event);
    // The reason is kept for a failure only.
    const std::string reason = kv::history::isFailure(state)
                                   ? QString::fromStdU16String(message).toStdString()
                                   : std::string();
    use([&](HistoryStore& store) {
        const auto row = store.latestByKey(key);
        // Only the key's latest row, and only while pending, takes the event; a finished or
        // deleted row is left alone.
        if (!row || !kv::history::isPending(row->state))
            return;
        // Every tick without a login says so again: the row keeps the time
        // the wait began.
        if (row->state == state && row->message == reason)
            return;
        store.setState(row->id, state, reason, now());
    });
}

// This does not call open(): before the store is opened, store_ is null and the result is nothing.
std::optional<std::string> UploadHistoryLog::capturedSha256(const std::string& key) {
    std::optional<std::string> sha256;
    use([&](HistoryStore& store) {
        const auto row = store.latestByKey(key);
        // After requeue the row keeps its old hash until the new one arrives; hashing_ withholds
        // it meanwhile.
        if (row && kv::history::isPending(row->state) && !row->sha256.empty() &&
            !hashing_.count(row->id))
            sha256 = row->sha256;
    });
    return sha256;
}

bool UploadHistoryLog::canRequeue(const HistoryRow& row) const {
    if (row.key.empty())
        return false;
    if (row.state == UploadState::Succeeded || kv::history::isFailure(row.state))
        return true;
    const bool onItsWay = row.state == UploadState::Sent || row.state == UploadState::WaitingLogin;
    // Example: a Sent row changed at 1000 cannot be requeued at 1119 (119 < 120) but can at 1120.
    return onItsWay && now() - row.changedAt >= kStuckSeconds;
}

bool UploadHistoryLog::requeue(std::int64_t id) {
    std::optional<HistoryRow> row;
    // The row is reread from the store, so the check does not rely on the window's copy.
    if (!use([&](HistoryStore& store) { row = store.row(id); }) || !row || !canRequeue(*row))
        return false;
    const QString path = QString::fromStdString(row->filePath);
    // The queue is asked first, so a refused requeue leaves the row as it was.
    if (!queue || !queue->requeue(row->key, path.toStdU16String()))
        return false;
    if (!use([&](HistoryStore& store) { store.setState(id, UploadState::Queued, "", now()); }))
        return true; // queued all the same: only the history is off
    hashLater(id, path);
    return true;
}

bool UploadHistoryLog::removeRow(std::int64_t id) {
    bool removed = false;
    use([&](HistoryStore& store) { removed = store.removeRow(id); });
    return removed;
}

void UploadHistoryLog::markFailuresSeen() {
    use([](HistoryStore& store) { store.markFailuresSeen(); });
}

// hashing_ is a multiset because a row can be hashed twice at once, for example when requeued
// while its first hash runs. Each result removes one entry, so the id stays withheld until the
// last result arrives.
void UploadHistoryLog::hashLater(std::int64_t id, const QString& filePath) {
    ++hashesRunning_;
    hashing_.insert(id);
    std::weak_ptr<int> alive = alive_;
    const std::string path = filePath.toStdString();
    hashPool_.start([this, alive, id, path] {
        std::string hex;
        try {
            // On an exception hex stays empty, but the result is still posted, so the counters go
            // back down.
            hex = kv::history::sha256File(path);
        } catch (const std::exception&) {
            // Gone or unreadable: the row stays without a hash, and the upload
            // reports the file itself.
        }
        // Back on the user-interface thread, where the store lives; the log is
        // only looked at there, after it was found alive.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, id, hex] {
                if (!alive.expired())
                    hashed(id, hex);
            },
            Qt::QueuedConnection);
    });
}

void UploadHistoryLog::hashed(std::int64_t id, const std::string& sha256Hex) {
    --hashesRunning_;
    // erase(it) removes one entry; erase(id) would remove every pending entry for the row.
    if (const auto it = hashing_.find(id); it != hashing_.end())
        hashing_.erase(it);
    // An empty result writes nothing; the row keeps whatever hash it had.
    if (!sha256Hex.empty())
        use([&](HistoryStore& store) { store.setHash(id, sha256Hex); });
}
