/*
 * Serves a filtered, newest-first window of the history store to a table view, loading it page by
 * page. reload() resets to the filter's count and the first kPageRows rows. fetchMore appends the
 * next page while fewer rows are loaded than total_. Each historyChanged from the log is applied
 * in place: the row is reread and then updated, removed, inserted at its sorted position, or only
 * recounted when it sorts past the loaded rows. Rows sharing a content hash are reread together so
 * their duplicate column stays current, and every read goes through log_->use, so switchedOff
 * leaves an empty model after reload.
 */
#include "client/history/window/upload_history_model.h"

#include "client/history/history_store.h"
#include "client/history/upload_state.h"
#include "client/history/window/upload_history_log.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFont>

#include <algorithm>

using kv::history::HistoryChange;
using kv::history::HistoryRow;
using kv::history::HistoryStore;
using kv::history::UploadState;

namespace {

// Newest download first, the later row first among downloads of one second:
// the store's own order.
bool before(const HistoryRow& a, const HistoryRow& b) {
    // Example: two rows downloaded at second 500 with ids 7 and 9 are ordered 9, then 7.
    return a.downloadedAt != b.downloadedAt ? a.downloadedAt > b.downloadedAt : a.id > b.id;
}

// Only ASCII letters fold; every other byte, including UTF-8 multibyte text, must match exactly.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// As the store's LIKE finds it: anywhere in the name, ASCII letters in either case.
bool containsText(const std::string& name, const std::string& search) {
    // Example: "Resume.PDF" contains "pdf". With an empty search, std::search returns begin(),
    // which equals end() for an empty name, so the explicit check is what makes every name match.
    const auto it = std::search(name.begin(), name.end(), search.begin(), search.end(),
                                [](char a, char b) { return asciiLower(a) == asciiLower(b); });
    return it != name.end() || search.empty();
}

QString utf8(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

UploadHistoryModel::UploadHistoryModel(UploadHistoryLog* log, QObject* parent)
    : QAbstractTableModel(parent), log_(log) {
    // Without a log the model stays empty; every read is skipped.
    if (log_) {
        connect(log_, &UploadHistoryLog::historyChanged, this, &UploadHistoryModel::changed);
        // Once off, reload finds use() false and leaves the table empty.
        connect(log_, &UploadHistoryLog::switchedOff, this, &UploadHistoryModel::reload);
    }
    reload();
}

void UploadHistoryModel::setFilter(const kv::history::HistoryFilter& filter) {
    filter_ = filter;
    reload();
}

void UploadHistoryModel::reload() {
    beginResetModel();
    rows_.clear();
    // Zeroed so that a failed read leaves nothing for canFetchMore to ask for.
    total_ = 0; // told with the reset
    std::vector<HistoryRow> first;
    std::int64_t total = 0;
    if (log_ && log_->use([&](HistoryStore& store) {
            total = store.count(filter_);
            first = store.page(filter_, 0, kPageRows);
        })) {
        rows_ = std::move(first);
        // count and page are separate reads; taking the larger keeps total_ at least the number of
        // loaded rows.
        total_ = std::max<std::int64_t>(total, static_cast<std::int64_t>(rows_.size()));
    }
    endResetModel();
}

void UploadHistoryModel::setTotal(std::int64_t total) {
    // Emits only on a real change.
    if (total == total_)
        return;
    total_ = total;
    emit totalRowsChanged(total_);
}

const HistoryRow* UploadHistoryModel::rowAt(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[static_cast<std::size_t>(row)]
                                                            : nullptr;
}

int UploadHistoryModel::indexOfId(std::int64_t id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

int UploadHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int UploadHistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

bool UploadHistoryModel::canFetchMore(const QModelIndex& parent) const {
    // Example: with 50 rows loaded and a total of 120, this is true and the view asks for the next
    // page at offset 50.
    return !parent.isValid() && static_cast<std::int64_t>(rows_.size()) < total_;
}

void UploadHistoryModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    std::vector<HistoryRow> more;
    const auto offset = static_cast<std::int64_t>(rows_.size());
    if (!log_ ||
        !log_->use([&](HistoryStore& store) { more = store.page(filter_, offset, kPageRows); }))
        return; // switched off: the model has been emptied meanwhile
    if (more.empty()) {
        // An empty page ends fetching: total_ drops to the loaded count.
        setTotal(offset); // fewer rows than counted: some went meanwhile
        return;
    }
    const int first = static_cast<int>(rows_.size());
    // Example: with 100 rows loaded and 37 more fetched, rows 100 to 136 are inserted.
    beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
    endInsertRows();
    setTotal(std::max<std::int64_t>(total_, static_cast<std::int64_t>(rows_.size())));
}

QVariant UploadHistoryModel::data(const QModelIndex& index, int role) const {
    const HistoryRow* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row)
        return {};
    switch (role) {
    case RowIdRole:
        return QVariant::fromValue<qint64>(row->id);
    case StateRole:
        return static_cast<int>(row->state);
    case FilePathRole:
        return utf8(row->filePath);
    case Qt::FontRole:
        if (!row->seen) { // a failure the user has not seen yet
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ForegroundRole:
        if (kv::history::isFailure(row->state))
            return QBrush(QColor(180, 0, 0));
        return {};
    case Qt::ToolTipRole:
        if (index.column() == FileName || index.column() == Folder)
            return utf8(row->filePath);
        if (index.column() == State)
            return stateText(*row);
        // duplicateText is non-empty only when previousSuccessAt holds a value, so the dereference
        // below has one.
        if (index.column() == Duplicate && !duplicateText(*row).isEmpty())
            return QStringLiteral("相同内容的文件已于 %1 上传成功")
                .arg(timeText(*row->previousSuccessAt));
        return {};
    case Qt::DisplayRole:
        break;
    default:
        return {};
    }
    switch (index.column()) {
    case FileName:
        return utf8(row->fileName);
    case Folder:
        return utf8(row->folder);
    case Site:
        // When either part is empty, the concatenation shows the other alone, or nothing.
        if (row->siteCaption.empty() || row->siteHost.empty())
            return utf8(row->siteCaption + row->siteHost);
        return utf8(row->siteCaption) + QStringLiteral("（") + utf8(row->siteHost) +
               QStringLiteral("）");
    case DownloadedAt:
        return timeText(row->downloadedAt);
    case Size:
        // A row without a known size shows an empty cell.
        return row->sizeBytes ? sizeText(*row->sizeBytes) : QString();
    case State:
        return stateText(*row);
    case ChangedAt:
        return timeText(row->changedAt);
    case Duplicate:
        return duplicateText(*row);
    default:
        return {};
    }
}

QVariant UploadHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and other roles go to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case FileName:
        return QStringLiteral("文件名");
    case Folder:
        return QStringLiteral("文件夹");
    case Site:
        return QStringLiteral("人才网站");
    case DownloadedAt:
        return QStringLiteral("下载时间");
    case Size:
        return QStringLiteral("大小");
    case State:
        return QStringLiteral("状态");
    case ChangedAt:
        return QStringLiteral("最后更新");
    case Duplicate:
        return QStringLiteral("重复");
    default:
        return {};
    }
}

QString UploadHistoryModel::stateText(const HistoryRow& row) {
    const QString text = utf8(std::string(kv::history::stateText(row.state)));
    // Only Failed appends the stored message; other failure states show the state's text alone.
    if (row.state == UploadState::Failed && !row.message.empty())
        return text + QStringLiteral("：") + utf8(row.message);
    return text;
}

QString UploadHistoryModel::duplicateText(const HistoryRow& row) {
    if (!row.previousSuccessAt)
        return {};
    // Two successful uploads of one content name each other in the store; only
    // the later one was a repeat.
    if (row.state == UploadState::Succeeded && *row.previousSuccessAt >= row.changedAt)
        return {};
    return QStringLiteral("此前已上传（%1）")
        .arg(QDateTime::fromSecsSinceEpoch(*row.previousSuccessAt)
                 .toString(QStringLiteral("yyyy-MM-dd")));
}

QString UploadHistoryModel::sizeText(std::int64_t bytes) {
    // Example: 1023 gives "1023 B", 1536 gives "1.5 KB" and 3145728 gives "3.0 MB".
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 1);
}

QString UploadHistoryModel::timeText(std::int64_t secondsSinceEpoch) {
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// --- live changes ---

void UploadHistoryModel::changed(const HistoryChange& change) {
    switch (change.kind) {
    case HistoryChange::Kind::Added:
    case HistoryChange::Kind::Changed:
        // Added and Changed take the same path: the row is reread and placed by the current
        // filter.
        return rowWritten(change.id);
    case HistoryChange::Kind::Removed:
        return rowRemoved(change.id);
    case HistoryChange::Kind::FailuresSeen:
        // Every loaded row becomes seen, with one dataChanged over the whole table.
        for (HistoryRow& row : rows_)
            row.seen = true;
        if (!rows_.empty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, Columns - 1));
        return;
    }
}

bool UploadHistoryModel::matches(const HistoryRow& row) const {
    // This mirrors the store's filter, so rows placed live agree with rows loaded by page.
    if (filter_.state && row.state != *filter_.state)
        return false;
    return containsText(row.fileName, filter_.search);
}

int UploadHistoryModel::positionFor(const HistoryRow& row) const {
    // partition_point needs rows_ sorted by before(); store pages and inserts at this position
    // keep that order.
    const auto at = std::partition_point(
        rows_.begin(), rows_.end(), [&](const HistoryRow& loaded) { return before(loaded, row); });
    return static_cast<int>(at - rows_.begin());
}

void UploadHistoryModel::rowWritten(std::int64_t id) {
    std::optional<HistoryRow> fresh;
    // If use fails, the history is off and its switchedOff reload empties the model.
    if (!log_ || !log_->use([&](HistoryStore& store) { fresh = store.row(id); }))
        return;
    // A row that is no longer in the store is handled as a removal.
    if (!fresh)
        return rowRemoved(id);
    const int loaded = indexOfId(id);
    if (loaded >= 0) {
        // Copied before it is overwritten, so rows grouped under the old hash can be reread.
        const std::string oldContent = rows_[static_cast<std::size_t>(loaded)].sha256;
        if (matches(*fresh)) {
            rows_[static_cast<std::size_t>(loaded)] = *fresh;
            emit dataChanged(index(loaded, 0), index(loaded, Columns - 1));
        } else {
            beginRemoveRows({}, loaded, loaded);
            rows_.erase(rows_.begin() + loaded);
            // The total drops before endRemoveRows, so views reading it afterwards see the new
            // count.
            setTotal(total_ - 1);
            endRemoveRows();
        }
        // If the hash changed, rows that shared the old hash may have lost their duplicate.
        if (!oldContent.empty() && oldContent != fresh->sha256)
            refreshSameContent(oldContent, id);
    } else if (matches(*fresh)) {
        const int at = positionFor(*fresh);
        const bool allLoaded = static_cast<std::int64_t>(rows_.size()) >= total_;
        // Example: with 100 of 300 rows loaded, a row that sorts at 40 is inserted. One that sorts
        // at 100 is only recounted and arrives with a later fetchMore.
        if (at < static_cast<int>(rows_.size()) || allLoaded) {
            // Among the loaded rows, a row that matches is loaded: this one did not match before.
            beginInsertRows({}, at, at);
            rows_.insert(rows_.begin() + at, *fresh);
            setTotal(total_ + 1);
            endInsertRows();
        } else {
            // Past the loaded rows it may have been counted already.
            std::int64_t total = total_;
            if (log_->use([&](HistoryStore& store) { total = store.count(filter_); }))
                setTotal(std::max<std::int64_t>(total, static_cast<std::int64_t>(rows_.size())));
        }
    }
    // Rows with the same content are reread, so their duplicate column picks up this row's state.
    if (!fresh->sha256.empty())
        refreshSameContent(fresh->sha256, id);
}

void UploadHistoryModel::rowRemoved(std::int64_t id) {
    const int loaded = indexOfId(id);
    // An unloaded row may have been counted past the loaded rows, so the total is read again.
    if (loaded < 0) {
        std::int64_t total = total_;
        if (log_ && log_->use([&](HistoryStore& store) { total = store.count(filter_); }))
            setTotal(std::max<std::int64_t>(total, static_cast<std::int64_t>(rows_.size())));
        return;
    }
    beginRemoveRows({}, loaded, loaded);
    rows_.erase(rows_.begin() + loaded);
    setTotal(total_ - 1);
    endRemoveRows();
}

void UploadHistoryModel::refreshSameContent(const std::string& sha256, std::int64_t exceptId) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == exceptId || rows_[i].sha256 != sha256)
            continue;
        std::optional<HistoryRow> fresh;
        // A failed read means the history is off; the reload that follows replaces these rows.
        if (!log_ || !log_->use([&](HistoryStore& store) { fresh = store.row(rows_[i].id); }))
            return;
        if (!fresh)
            continue; // its own Removed change follows
        rows_[i] = *fresh;
        emit dataChanged(index(static_cast<int>(i), 0), index(static_cast<int>(i), Columns - 1));
    }
}
