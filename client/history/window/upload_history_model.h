#pragma once
#include "client/history/history_change.h"
#include "client/history/history_row.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <cstdint>
#include <vector>

class UploadHistoryLog;

// The rows of the resume inbox for a table view, newest download first. Rows
// are read from the store a page at a time as the view scrolls (canFetchMore /
// fetchMore), so a history of any length opens at once; the log's changes
// update, insert or remove the one row they concern.
class UploadHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        FileName,
        Folder,
        Site,
        DownloadedAt,
        Size,
        State,
        ChangedAt,
        Duplicate,
        Columns
    };
    enum Role {
        RowIdRole = Qt::UserRole + 1, // qint64
        StateRole,                    // int, kv::history::UploadState
        FilePathRole,                 // QString
    };
    static constexpr int kPageRows = 100;

    explicit UploadHistoryModel(UploadHistoryLog* log, QObject* parent = nullptr);

    // Shows the rows of that state and with that text in their file names.
    void setFilter(const kv::history::HistoryFilter& filter);
    const kv::history::HistoryFilter& filter() const { return filter_; }
    // Rows that match the filter, loaded or not.
    std::int64_t totalRows() const { return total_; }
    // The loaded row at that index; null past the end.
    const kv::history::HistoryRow* rowAt(int row) const;
    // The loaded row of that id, or -1.
    int indexOfId(std::int64_t id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The texts the cells show, also for the window's tests. A repeat shows
    // the day of the earlier success; its tooltip the exact time.
    static QString stateText(const kv::history::HistoryRow& row);
    static QString duplicateText(const kv::history::HistoryRow& row);
    static QString sizeText(std::int64_t bytes);
    static QString timeText(std::int64_t secondsSinceEpoch);

signals:
    // The number of matching rows changed (a reset says so by itself).
    void totalRowsChanged(qint64 total);

private:
    void setTotal(std::int64_t total);
    void reload();
    void changed(const kv::history::HistoryChange& change);
    void rowWritten(std::int64_t id);
    void rowRemoved(std::int64_t id);
    // Other loaded rows with that content: their 此前已上传 may have changed.
    void refreshSameContent(const std::string& sha256, std::int64_t exceptId);
    bool matches(const kv::history::HistoryRow& row) const;
    // Where a row belongs among the loaded ones; size() when past them.
    int positionFor(const kv::history::HistoryRow& row) const;

    QPointer<UploadHistoryLog> log_;
    kv::history::HistoryFilter filter_;
    std::vector<kv::history::HistoryRow> rows_;
    std::int64_t total_ = 0;
};
