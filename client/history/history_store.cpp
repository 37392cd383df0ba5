/*
 * Keeps the upload history in an SQLite file behind Impl, which owns the connection, the open
 * outcome, the prepared statements for the fixed queries, and page and count statements built on
 * first use for each filter shape. Every public call runs through guarded. guarded refuses all
 * work after a HistoryError, starts a fresh change list, runs the work, and only when the work
 * returns passes the collected HistoryChange records to the listener. Writes that can touch
 * several rows (add, restore, state change) run inside one Transaction, so superseding a key's
 * other rows is held together with the change that caused it.
 */
#include "client/history/history_store.h"

#include "client/history/history_open.h"
#include "client/history/path_parts.h"
#include "client/history/row_query.h"
#include "client/history/sha256_hex.h"
#include "client/history/sqlite_db.h"

#include <ctime>
#include <stdexcept>

namespace kv::history {

namespace {

// The waiting states as an SQL list literal, built once and spliced into both the supersede update
// and the key look-up's ordering.
const std::string kPending = "(" + sqlCode(UploadState::Queued) + ", " +
                             sqlCode(UploadState::WaitingLogin) + ", " +
                             sqlCode(UploadState::Sent) + ")";

// Binds a state as its enum value; the SQL texts compare against sqlCode, so both must give the
// same number for a state.
std::int64_t code(UploadState state) { return static_cast<int>(state); }
// A failure is stored unseen (0) and every other state seen (1), so moving a failed row on to
// another state also clears its unseen mark.
std::int64_t seenFlag(UploadState state) { return isFailure(state) ? 0 : 1; }

std::string digestOrThrow(std::string_view sha256Hex) {
    auto digest = digestFromHex(sha256Hex);
    if (!digest)
        throw std::invalid_argument("not a SHA-256 in hex: " + std::string(sha256Hex));
    return *digest;
}

} // namespace

struct HistoryStore::Impl {
    // The insert sets changed_at to the download time, leaves the message empty and sha256 NULL,
    // and returns the new id. The state update returns the row's key, and the supersede returns
    // each id it changed.
    explicit Impl(OpenedDatabase opened)
        : db(std::move(opened.db)), outcome(std::move(opened.outcome)),
          insert(*db, "INSERT INTO history (download_key, folder, file_name, site_caption,"
                      " site_host, downloaded_at, size_bytes, state, message, changed_at,"
                      " sha256, seen) VALUES (:key, :folder, :name, :caption, :host, :at, :size,"
                      " :state, '', :at, NULL, :seen) RETURNING id"),
          updateState(*db, "UPDATE history SET state = :state, message = :message,"
                           " changed_at = :at, seen = :seen WHERE id = :id RETURNING download_key"),
          supersede(*db, "UPDATE history SET state = " + sqlCode(UploadState::Superseded) +
                             ", message = '', changed_at = :at, seen = 1 WHERE download_key = :key"
                             " AND id <> :id AND state IN " +
                             kPending + " RETURNING id"),
          updateHash(*db, "UPDATE history SET sha256 = :sha WHERE id = :id"),
          remove(*db, "DELETE FROM history WHERE id = :id"),
          byId(*db, selectRows("WHERE h.id = :id")),
          byKey(*db, selectRows("WHERE h.download_key = :key AND h.state <> " +
                                sqlCode(UploadState::DownloadOnly) + " ORDER BY h.state IN " +
                                kPending + " DESC, h.id DESC LIMIT 1")),
          firstSuccess(*db, "SELECT min(changed_at) FROM history WHERE sha256 = :sha AND state = " +
                                sqlCode(UploadState::Succeeded) + " AND id <> :id"),
          unseen(*db, "SELECT count(*) FROM history WHERE seen = 0"),
          markSeen(*db, "UPDATE history SET seen = 1 WHERE seen = 0") {}

    // Runs one call's work: refused once the store is broken, and breaks it
    // when the work fails. The listener hears of the changes only after the
    // work has reached the file.
    template <class Work> auto guarded(Work work) {
        // Once broken, every call rethrows the first failure's text and code without touching the
        // file.
        if (broken)
            throw HistoryError(brokenText, brokenCode);
        // Discards changes left by an earlier call whose work threw something other than
        // HistoryError, which the catch below does not handle.
        changes.clear();
        try {
            auto result = work();
            // Reached only after the work returned, so its transaction has already committed; a
            // listener exception other than HistoryError reaches the caller and leaves the store
            // usable.
            tell();
            return result;
        } catch (const HistoryError& error) {
            // Only HistoryError breaks the store; the changes queued by the failed work are
            // dropped, so the listener never hears of them.
            broken = true;
            brokenText = error.what();
            brokenCode = error.sqliteCode();
            changes.clear();
            throw;
        }
    }

    void tell() {
        // The list is moved out first, so a listener that calls back into the store, which clears
        // and refills changes, cannot disturb this loop.
        auto told = std::move(changes);
        changes.clear();
        if (listener)
            for (const auto& change : told)
                listener(change);
    }

    std::int64_t insertRow(const NewDownload& download) {
        // The path is stored split into folder and file name, the columns the screen indexes
        // search on.
        const auto parts = splitPath(download.filePath);
        StatementUse use(insert);
        use.bind(":key", download.key)
            .bind(":folder", parts.folder)
            .bind(":name", parts.name)
            .bind(":caption", download.siteCaption)
            .bind(":host", download.siteHost)
            .bind(":at", download.downloadedAt)
            .bind(":state", code(download.state))
            .bind(":seen", seenFlag(download.state));
        if (download.sizeBytes)
            use.bind(":size", *download.sizeBytes);
        else
            use.bindNull(":size");
        // The first step yields the RETURNING row; the id is read from it before run completes the
        // statement.
        use.step();
        const std::int64_t id = use.integer(0);
        use.run();
        changes.push_back({HistoryChange::Kind::Added, id});
        // Only a row entering a waiting state supersedes others; a DownloadOnly row joins the
        // history and leaves the key's waiting row alone.
        if (isPending(download.state))
            supersedeOthers(download.key, id, download.downloadedAt);
        return id;
    }

    bool changeState(std::int64_t id, UploadState state, std::string_view message,
                     std::int64_t at) {
        std::string key;
        {
            StatementUse use(updateState);
            use.bind(":state", code(state))
                .bind(":message", message)
                .bind(":at", at)
                .bind(":seen", seenFlag(state))
                .bind(":id", id);
            // No row has this id (for example, it was deleted): nothing is queued, false is
            // returned, and the caller's transaction commits no change.
            if (!use.step())
                return false;
            // The key comes from RETURNING, so the supersede needs no second query.
            key = use.text(0);
            use.run();
        }
        changes.push_back({HistoryChange::Kind::Changed, id});
        // Re-entering a waiting state (a requeue) turns the key's other waiting rows into
        // Superseded.
        if (isPending(state))
            supersedeOthers(key, id, at);
        return true;
    }

    // The upload map holds one record per key: the row that now waits for
    // the key is the only one that can still move.
    void supersedeOthers(const std::string& key, std::int64_t id, std::int64_t at) {
        // Rows without a download key all share the empty key, so they must never supersede one
        // another.
        if (key.empty())
            return;
        StatementUse use(supersede);
        use.bind(":key", key).bind(":id", id).bind(":at", at);
        // Each RETURNING row is one superseded id, so every affected row is reported; for example,
        // two older queued rows of the key give two Changed entries.
        while (use.step())
            changes.push_back({HistoryChange::Kind::Changed, use.integer(0)});
    }

    // byKey skips DownloadOnly rows, then prefers a row still waiting, then the highest id. For
    // example, rows 5 (Sent) and 9 (Succeeded) of one key give row 5.
    std::optional<HistoryRow> findByKey(std::string_view key) {
        StatementUse use(byKey);
        use.bind(":key", key);
        if (!use.step())
            return std::nullopt;
        return readRow(use);
    }

    Statement& pageStatement(bool byState, bool bySearch) {
        // The slot is byState + 2 × bySearch: 0 for no filter, 1 for state only, 2 for search
        // only, 3 for both. Each shape's SQL is prepared on first use and kept.
        auto& slot = pages[byState * 1 + bySearch * 2];
        if (!slot)
            slot = std::make_unique<Statement>(*db, pageSql(byState, bySearch));
        return *slot;
    }

    Statement& countStatement(bool byState, bool bySearch) {
        auto& slot = counts[byState * 1 + bySearch * 2];
        if (!slot)
            slot = std::make_unique<Statement>(*db, countSql(byState, bySearch));
        return *slot;
    }

    // Binds only the parameters the chosen statement has; the same two tests picked the statement,
    // so the names and the SQL agree.
    static void bindFilter(StatementUse& use, const HistoryFilter& filter) {
        if (filter.state)
            use.bind(":state", code(*filter.state));
        if (!filter.search.empty())
            use.bind(":pattern", containsPattern(filter.search));
    }

    // The database first: the statements below are finalized before it closes.
    std::unique_ptr<Database> db;
    OpenOutcome outcome;
    HistoryListener listener;
    // Changes made by the running call, collected by the helpers and emptied by tell or on
    // failure.
    std::vector<HistoryChange> changes;
    // Set by the first HistoryError and never cleared; brokenText and brokenCode replay that error
    // to every later call.
    bool broken = false;
    std::string brokenText;
    int brokenCode = 0;

    Statement insert;
    Statement updateState;
    Statement supersede;
    Statement updateHash;
    Statement remove;
    Statement byId;
    Statement byKey;
    Statement firstSuccess;
    Statement unseen;
    Statement markSeen;
    // Statements prepared on first use, indexed by filter shape as in pageStatement.
    std::unique_ptr<Statement> pages[4];
    std::unique_ptr<Statement> counts[4];
};

// The current time names any damaged file that is moved aside; if opening throws, no Impl and no
// store are created.
HistoryStore::HistoryStore(const std::string& path)
    : impl_(std::make_unique<Impl>(openHistoryDatabase(path, std::time(nullptr)))) {}

HistoryStore::~HistoryStore() = default;

const OpenOutcome& HistoryStore::openOutcome() const { return impl_->outcome; }

bool HistoryStore::broken() const { return impl_->broken; }

void HistoryStore::setListener(HistoryListener listener) { impl_->listener = std::move(listener); }

// The transaction holds the insert together with any supersede it causes.
std::int64_t HistoryStore::addDownload(const NewDownload& download) {
    return impl_->guarded([&] {
        Transaction transaction(*impl_->db);
        const auto id = impl_->insertRow(download);
        transaction.commit();
        return id;
    });
}

std::int64_t HistoryStore::restoreQueued(const NewDownload& download, std::int64_t at) {
    return impl_->guarded([&] {
        Transaction transaction(*impl_->db);
        // With no key there is no look-up, so each keyless queue line becomes a new row.
        const auto latest = download.key.empty() ? std::nullopt : impl_->findByKey(download.key);
        std::int64_t id = 0;
        // The same key with another path is a different download, so a new row is added rather
        // than reviving the old one. For example, a latest row 7 with the same path in a failed
        // state returns 7, now Queued.
        if (latest && latest->filePath == download.filePath) {
            id = latest->id;
            // An already queued row is left untouched, so restoring it twice records no change and
            // tells the listener nothing.
            if (latest->state != UploadState::Queued)
                impl_->changeState(id, UploadState::Queued, "", at);
        } else {
            NewDownload queued = download;
            // Forced to Queued whatever the caller set, so insertRow also supersedes the key's
            // other waiting rows.
            queued.state = UploadState::Queued;
            id = impl_->insertRow(queued);
        }
        transaction.commit();
        return id;
    });
}

bool HistoryStore::setState(std::int64_t id, UploadState state, std::string_view message,
                            std::int64_t at) {
    return impl_->guarded([&] {
        Transaction transaction(*impl_->db);
        const bool found = impl_->changeState(id, state, message, at);
        transaction.commit();
        return found;
    });
}

bool HistoryStore::setHash(std::int64_t id, std::string_view sha256Hex) {
    // Checked outside guarded: invalid text throws invalid_argument and leaves the store usable.
    const std::string digest = digestOrThrow(sha256Hex);
    return impl_->guarded([&] {
        StatementUse use(impl_->updateHash);
        // A single statement with no Transaction; changes() then counts only this update, and an
        // unknown id gives 0.
        use.bindBlob(":sha", digest).bind(":id", id).run();
        const bool found = impl_->db->changes() > 0;
        if (found)
            impl_->changes.push_back({HistoryChange::Kind::Changed, id});
        return found;
    });
}

bool HistoryStore::removeRow(std::int64_t id) {
    return impl_->guarded([&] {
        StatementUse use(impl_->remove);
        // Deletes only the row; AUTOINCREMENT keeps its id from ever being given to another row.
        use.bind(":id", id).run();
        const bool found = impl_->db->changes() > 0;
        if (found)
            impl_->changes.push_back({HistoryChange::Kind::Removed, id});
        return found;
    });
}

std::optional<HistoryRow> HistoryStore::row(std::int64_t id) {
    return impl_->guarded([&]() -> std::optional<HistoryRow> {
        StatementUse use(impl_->byId);
        use.bind(":id", id);
        if (!use.step())
            return std::nullopt;
        return readRow(use);
    });
}

std::optional<HistoryRow> HistoryStore::latestByKey(std::string_view key) {
    return impl_->guarded([&] { return impl_->findByKey(key); });
}

std::vector<HistoryRow> HistoryStore::page(const HistoryFilter& filter, std::int64_t offset,
                                           int limit) {
    // Checked before guarded, so a bad argument never breaks the store.
    if (offset < 0 || limit < 0)
        throw std::invalid_argument("page: offset and limit must not be negative");
    return impl_->guarded([&] {
        // The filter's shape picks one of four cached statements; for example, a state filter with
        // an empty search uses slot 1.
        StatementUse use(impl_->pageStatement(filter.state.has_value(), !filter.search.empty()));
        Impl::bindFilter(use, filter);
        use.bind(":limit", limit).bind(":offset", offset);
        std::vector<HistoryRow> rows;
        while (use.step())
            rows.push_back(readRow(use));
        return rows;
    });
}

std::int64_t HistoryStore::count(const HistoryFilter& filter) {
    return impl_->guarded([&] {
        StatementUse use(impl_->countStatement(filter.state.has_value(), !filter.search.empty()));
        Impl::bindFilter(use, filter);
        // count(*) always yields exactly one row, so the result of step is not checked.
        use.step();
        return use.integer(0);
    });
}

std::optional<std::int64_t> HistoryStore::previousSuccess(std::string_view sha256Hex,
                                                          std::int64_t excludingId) {
    const std::string digest = digestOrThrow(sha256Hex);
    return impl_->guarded([&]() -> std::optional<std::int64_t> {
        StatementUse use(impl_->firstSuccess);
        use.bindBlob(":sha", digest).bind(":id", excludingId);
        // min() over no matching rows still yields one row holding NULL, which means no earlier
        // success.
        if (!use.step() || use.isNull(0))
            return std::nullopt;
        return use.integer(0);
    });
}

std::int64_t HistoryStore::unseenFailures() {
    return impl_->guarded([&] {
        StatementUse use(impl_->unseen);
        use.step();
        return use.integer(0);
    });
}

void HistoryStore::markFailuresSeen() {
    // Tells the listener once, with id 0, and only when some row actually changed; the returned
    // flag only gives guarded a result type.
    impl_->guarded([&] {
        StatementUse use(impl_->markSeen);
        use.run();
        const bool any = impl_->db->changes() > 0;
        if (any)
            impl_->changes.push_back({HistoryChange::Kind::FailuresSeen, 0});
        return any;
    });
}

} // namespace kv::history
