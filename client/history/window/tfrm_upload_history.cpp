/*
 * Builds the upload-history window: a state filter and a file-name search above a table of history
 * rows, with buttons and a context menu to re-upload, open the file, open its folder or remove
 * rows. The model reads rows from the log; filter edits reach it through filterChanged, and each
 * model reset, removal or data change updates which actions are enabled and the status line.
 * Actions resolve the selected rows to ids before asking the log to change anything, and showing
 * or activating the window marks the log's failures as seen.
 */
#include "client/history/window/tfrm_upload_history.h"

#include "client/history/upload_state.h"
#include "client/history/window/desktop_opener.h"
#include "client/history/window/upload_history_log.h"
#include "client/history/window/upload_history_model.h"
#include "common/platform/design_font.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

using kv::history::UploadState;

namespace {

// The filter's choices: every state, in the order of a resume's road.
const UploadState kFilterStates[] = {
    UploadState::Queued,       UploadState::WaitingLogin, UploadState::Sent,
    UploadState::Succeeded,    UploadState::Failed,       UploadState::FileUnreadable,
    UploadState::DownloadOnly, UploadState::Superseded,
};

// Item data of "全部"; no state has a negative number, so it cannot be mistaken for one.
constexpr int kAllStates = -1;

// The current row when it is selected, else the first selected one.
const kv::history::HistoryRow* actedOn(QTableView* grid, UploadHistoryModel* model) {
    // Prefers the current row, so a double-click or context menu acts on the row under the cursor
    // when several are selected.
    const QModelIndex current = grid->currentIndex();
    if (current.isValid() && grid->selectionModel()->isRowSelected(current.row(), {}))
        return model->rowAt(current.row());
    const QModelIndexList selected = grid->selectionModel()->selectedRows();
    return selected.isEmpty() ? nullptr : model->rowAt(selected.first().row());
}

QString fromView(std::string_view text) {
    // Builds from an explicit size, since a string_view need not end in a null.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TfrmUploadHistory::TfrmUploadHistory(UploadHistoryLog* log, QWidget* parent)
    : QWidget(parent, Qt::Window), log_(log), model_(new UploadHistoryModel(log, this)) {
    setObjectName(QStringLiteral("frmUploadHistory"));
    setWindowTitle(QStringLiteral("上传记录"));
    setFont(kv::designFont()); // as the main window's
    // The main window's end is the client's end, whether or not this is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    // As designed where the screen has room; never wider or taller than the
    // screen's free area (a laptop at 150 % or 200 % has ~1280 or ~960 points).
    const QRect free = screen() ? screen()->availableGeometry() : QRect(0, 0, 1320, 600);
    // Example: a free area of 1280 by 720 gives 1152 by 600; a large screen gets the designed 1320
    // by 600.
    resize(std::min(1320, free.width() * 9 / 10), std::min(600, free.height() * 9 / 10));
    // openPath calls through this member and treats an unset one as nothing able to open.
    openUrl = [](const QUrl& url) { return kv::history::openWithDesktop(url.toLocalFile()); };

    cmbState = new QComboBox(this);
    cmbState->setObjectName(QStringLiteral("cmbState"));
    // Each item carries the state's number as data, which filterChanged reads back.
    cmbState->addItem(QStringLiteral("全部"), kAllStates);
    for (UploadState state : kFilterStates)
        cmbState->addItem(fromView(kv::history::stateText(state)), static_cast<int>(state));
    edtSearch = new QLineEdit(this);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setPlaceholderText(QStringLiteral("按文件名搜索"));
    edtSearch->setClearButtonEnabled(true);

    grdHistory = new QTableView(this);
    grdHistory->setObjectName(QStringLiteral("grdHistory"));
    grdHistory->setModel(model_);
    grdHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdHistory->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdHistory->setWordWrap(false);
    grdHistory->setAlternatingRowColors(true);
    grdHistory->setContextMenuPolicy(Qt::CustomContextMenu);
    grdHistory->verticalHeader()->hide();
    // Fixed heights and widths: nothing has to measure every row's contents.
    grdHistory->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdHistory->verticalHeader()->setDefaultSectionSize(grdHistory->fontMetrics().height() + 8);
    // One width per model column; the array's size ties it to UploadHistoryModel::Columns.
    const int widths[UploadHistoryModel::Columns] = {200, 160, 220, 150, 70, 170, 150, 170};
    for (int column = 0; column < UploadHistoryModel::Columns; ++column)
        grdHistory->setColumnWidth(column, widths[column]);
    grdHistory->horizontalHeader()->setStretchLastSection(true);

    btnReupload = new QPushButton(QStringLiteral("重新上传"), this);
    btnReupload->setObjectName(QStringLiteral("btnReupload"));
    btnOpenFile = new QPushButton(QStringLiteral("打开文件"), this);
    btnOpenFile->setObjectName(QStringLiteral("btnOpenFile"));
    btnOpenFolder = new QPushButton(QStringLiteral("打开所在文件夹"), this);
    btnOpenFolder->setObjectName(QStringLiteral("btnOpenFolder"));
    btnRemove = new QPushButton(QStringLiteral("从记录中删除"), this);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));

    mmRow = new QMenu(this);
    mmRow->setObjectName(QStringLiteral("mmRow"));
    mmReupload = mmRow->addAction(btnReupload->text());
    mmOpenFile = mmRow->addAction(btnOpenFile->text());
    mmOpenFolder = mmRow->addAction(btnOpenFolder->text());
    mmRow->addSeparator();
    mmRemove = mmRow->addAction(btnRemove->text());
    mmRemove->setShortcut(QKeySequence::Delete);
    // The context keeps Delete to this window and its children, so it does not fire in other
    // windows.
    mmRemove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(mmRemove); // the Delete key in the table

    auto* filterRow = new QHBoxLayout;
    auto* lblState = new QLabel(QStringLiteral("状态："), this);
    lblState->setBuddy(cmbState);
    filterRow->addWidget(lblState);
    filterRow->addWidget(cmbState);
    filterRow->addSpacing(12);
    auto* lblSearch = new QLabel(QStringLiteral("文件名："), this);
    lblSearch->setBuddy(edtSearch);
    filterRow->addWidget(lblSearch);
    filterRow->addWidget(edtSearch, 1);

    // For screen readers and the keyboard: every control has a name (a
    // filter is not named by its value), Tab leaves the table for the
    // buttons, and Escape closes the window as it closes a dialog.
    setAccessibleName(windowTitle());
    cmbState->setAccessibleName(QStringLiteral("状态"));
    edtSearch->setAccessibleName(QStringLiteral("文件名"));
    // Renames the line edit's built-in clear action and its button so the clear control has a
    // Chinese name.
    for (QAction* action : edtSearch->findChildren<QAction*>())
        action->setText(QStringLiteral("清除"));
    for (QWidget* button : edtSearch->findChildren<QWidget*>())
        button->setAccessibleName(QStringLiteral("清除"));
    grdHistory->setAccessibleName(windowTitle());
    // Without this, Tab moves from cell to cell and the keyboard cannot leave the table.
    grdHistory->setTabKeyNavigation(false);
    auto* close = new QAction(this);
    // Cancel is the Escape key; WindowShortcut makes it work from any control in this window.
    close->setShortcut(QKeySequence::Cancel);
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
    auto* buttonRow = new QHBoxLayout;
    for (QPushButton* button : {btnReupload, btnOpenFile, btnOpenFolder, btnRemove})
        buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    buttonRow->addWidget(lblStatus);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(grdHistory, 1);
    layout->addLayout(buttonRow);

    connect(cmbState, &QComboBox::currentIndexChanged, this, &TfrmUploadHistory::filterChanged);
    // Each keystroke in the search box refilters at once.
    connect(edtSearch, &QLineEdit::textChanged, this, &TfrmUploadHistory::filterChanged);
    connect(btnReupload, &QPushButton::clicked, this, &TfrmUploadHistory::btnReuploadClick);
    connect(btnOpenFile, &QPushButton::clicked, this, &TfrmUploadHistory::btnOpenFileClick);
    connect(btnOpenFolder, &QPushButton::clicked, this, &TfrmUploadHistory::btnOpenFolderClick);
    connect(btnRemove, &QPushButton::clicked, this, &TfrmUploadHistory::btnRemoveClick);
    connect(mmReupload, &QAction::triggered, this, &TfrmUploadHistory::btnReuploadClick);
    connect(mmOpenFile, &QAction::triggered, this, &TfrmUploadHistory::btnOpenFileClick);
    connect(mmOpenFolder, &QAction::triggered, this, &TfrmUploadHistory::btnOpenFolderClick);
    connect(mmRemove, &QAction::triggered, this, &TfrmUploadHistory::btnRemoveClick);
    connect(grdHistory, &QTableView::customContextMenuRequested, this,
            &TfrmUploadHistory::grdHistoryContextPopup);
    // The double-clicked row becomes current, which actedOn prefers.
    connect(grdHistory, &QTableView::doubleClicked, this, &TfrmUploadHistory::btnOpenFileClick);
    connect(grdHistory->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmUploadHistory::updateActions);
    // A row that changes may change what can be done with it.
    const auto refresh = [this] {
        updateActions();
        updateStatus();
    };
    connect(model_, &QAbstractItemModel::modelReset, this, refresh);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, refresh);
    connect(model_, &UploadHistoryModel::totalRowsChanged, this, &TfrmUploadHistory::updateStatus);
    // A changed row can change what may be done with it, but not the count, so the status is left
    // alone.
    connect(model_, &QAbstractItemModel::dataChanged, this, &TfrmUploadHistory::updateActions);
    if (log_) {
        connect(log_, &UploadHistoryLog::unseenFailuresChanged, this, [this](qint64 count) {
            // A failure that arrives while the user looks at this window is seen.
            if (count > 0 && isVisible() && isActiveWindow())
                QTimer::singleShot(0, this, [this] {
                    if (log_)
                        log_->markFailuresSeen();
                });
        });
        connect(log_, &UploadHistoryLog::switchedOff, this, &TfrmUploadHistory::updateStatus);
    }
    // A row on its way becomes one that can be sent again by standing still,
    // which no change of the list announces.
    auto* stillness = new QTimer(this);
    // Every 15 seconds updateActions asks the log again which selected rows canRequeue.
    stillness->setInterval(15000);
    connect(stillness, &QTimer::timeout, this, &TfrmUploadHistory::updateActions);
    stillness->start();
    // Sets the buttons and status once, before any signal has fired.
    updateActions();
    updateStatus();
}

void TfrmUploadHistory::showAndRaise() {
    // Clears only the minimized flag, so maximized or full-screen stays as it was.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // Showing the window counts as seeing its failures, as activating it does in event().
    if (log_)
        log_->markFailuresSeen();
}

bool TfrmUploadHistory::event(QEvent* event) {
    // Any activation, by click or by showAndRaise, marks failures seen; the event still goes on to
    // QWidget.
    if (event->type() == QEvent::WindowActivate && log_)
        log_->markFailuresSeen();
    return QWidget::event(event);
}

QList<std::int64_t> TfrmUploadHistory::selectedIds() const {
    QList<int> rows;
    for (const QModelIndex& index : grdHistory->selectionModel()->selectedRows())
        rows << index.row();
    // selectedRows comes in selection order; sorting gives ids in table order. Ids are gathered
    // before any change, since each requeue or removal may change the model and shift row numbers.
    std::sort(rows.begin(), rows.end());
    QList<std::int64_t> ids;
    for (int row : rows)
        if (const auto* found = model_->rowAt(row))
            ids << found->id;
    return ids;
}

void TfrmUploadHistory::updateActions() {
    bool requeue = false;
    const QModelIndexList selected = grdHistory->selectionModel()->selectedRows();
    for (const QModelIndex& index : selected)
        if (const auto* row = model_->rowAt(index.row()))
            requeue = requeue || (log_ && log_->canRequeue(*row));
    const bool any = !selected.isEmpty();
    btnReupload->setEnabled(requeue);
    mmReupload->setEnabled(requeue);
    for (QPushButton* button : {btnOpenFile, btnOpenFolder, btnRemove})
        button->setEnabled(any);
    for (QAction* action : {mmOpenFile, mmOpenFolder, mmRemove})
        action->setEnabled(any);
}

void TfrmUploadHistory::updateStatus() {
    QString text;
    // Order of precedence: a switched-off log's reason, then a one-off problem, then the row
    // count.
    if (log_ && !log_->offReason().isEmpty())
        text = QStringLiteral("上传记录不可用：") + log_->offReason();
    else if (!problem_.isEmpty())
        text = problem_;
    else
        text = QStringLiteral("共 %1 条记录").arg(model_->totalRows());
    lblStatus->setText(text);
}

void TfrmUploadHistory::showProblem(const QString& text) {
    problem_ = text;
    updateStatus();
    problem_.clear(); // the next change of the list shows the count again
}

void TfrmUploadHistory::filterChanged() {
    kv::history::HistoryFilter filter;
    const int state = cmbState->currentData().toInt();
    // For 全部 filter.state stays empty, so the model does not filter by state.
    if (state != kAllStates)
        filter.state = static_cast<UploadState>(state);
    // toStdString gives UTF-8.
    filter.search = edtSearch->text().toStdString();
    model_->setFilter(filter);
}

void TfrmUploadHistory::grdHistoryContextPopup(const QPoint& pos) {
    const QModelIndex at = grdHistory->indexAt(pos);
    // A click on empty space below the rows opens no menu.
    if (!at.isValid())
        return;
    // A click outside the selection acts on the row clicked, as file managers do.
    if (!grdHistory->selectionModel()->isRowSelected(at.row(), {}))
        grdHistory->selectRow(at.row());
    // Making it current lets actedOn pick this row for the open actions.
    grdHistory->setCurrentIndex(at);
    // Refreshed even when the selection did not change, since canRequeue can change with time
    // alone.
    updateActions();
    mmRow->popup(grdHistory->viewport()->mapToGlobal(pos));
}

void TfrmUploadHistory::btnReuploadClick() {
    if (!log_)
        return;
    int queued = 0;
    for (std::int64_t id : selectedIds())
        if (log_->requeue(id))
            ++queued;
    if (queued == 0)
        showProblem(QStringLiteral("所选记录不能重新上传"));
}

bool TfrmUploadHistory::openPath(const QString& path) {
    // An unset opener counts as failure, as does a false reply from it.
    if (!openUrl || !openUrl(QUrl::fromLocalFile(path))) {
        showProblem(kv::history::nothingOpensText(path, QFileInfo(path).isDir()));
        return false;
    }
    return true;
}

void TfrmUploadHistory::btnOpenFileClick() {
    const auto* row = actedOn(grdHistory, model_);
    if (!row)
        return;
    const QString path = QString::fromStdString(row->filePath);
    // Checked first so a missing file gets its own message instead of the generic nothing-opens
    // text.
    if (!QFileInfo(path).isFile()) {
        showProblem(QStringLiteral("文件不存在：") + path);
        return;
    }
    openPath(path);
}

void TfrmUploadHistory::btnOpenFolderClick() {
    const auto* row = actedOn(grdHistory, model_);
    if (!row)
        return;
    // absolutePath is the folder that holds the file, even when the file itself is gone.
    const QString folder = QFileInfo(QString::fromStdString(row->filePath)).absolutePath();
    if (!QDir(folder).exists()) {
        showProblem(QStringLiteral("文件夹不存在：") + folder);
        return;
    }
    openPath(folder);
}

void TfrmUploadHistory::btnRemoveClick() {
    if (!log_)
        return;
    for (std::int64_t id : selectedIds())
        log_->removeRow(id);
}
