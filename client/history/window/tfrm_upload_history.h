#pragma once
#include "client/history/window/upload_history_log.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class UploadHistoryModel;

// "上传记录", the resume inbox: every download the client has seen, newest
// first, with the road its upload took. Not modal; it stays open beside the
// main window and its rows follow the uploads as they go. The user can filter
// by state, search by file name and act on rows: upload again, open the file
// or its folder, delete the record (never the file).
class TfrmUploadHistory : public QWidget {
    Q_OBJECT
public:
    explicit TfrmUploadHistory(UploadHistoryLog* log, QWidget* parent = nullptr);

    // --- components ---
    QComboBox* cmbState;
    QLineEdit* edtSearch;
    QTableView* grdHistory;
    QPushButton* btnReupload;
    QPushButton* btnOpenFile;
    QPushButton* btnOpenFolder;
    QPushButton* btnRemove;
    QLabel* lblStatus;
    QMenu* mmRow; // the rows' context menu
    QAction* mmReupload;
    QAction* mmOpenFile;
    QAction* mmOpenFolder;
    QAction* mmRemove;

    UploadHistoryModel* model() const { return model_; }

    // Opens a file or folder with the desktop's program. Default: the desktop
    // portal, else QDesktopServices; tests may record the address instead.
    std::function<bool(const QUrl& url)> openUrl;

    // Brings the window up (shown, raised, active); the failures it lists
    // count as seen from then on.
    void showAndRaise();

    // The ids of the selected rows, in the table's order.
    QList<std::int64_t> selectedIds() const;

public slots:
    void btnReuploadClick();
    void btnOpenFileClick();
    void btnOpenFolderClick();
    void btnRemoveClick();
    void filterChanged();
    // Shows the row context menu at a point of the table's viewport.
    void grdHistoryContextPopup(const QPoint& pos);

protected:
    bool event(QEvent* event) override;

private:
    void updateActions();
    void updateStatus();
    void showProblem(const QString& text);
    bool openPath(const QString& path);

    QPointer<UploadHistoryLog> log_;
    UploadHistoryModel* model_;
    QString problem_;
};
