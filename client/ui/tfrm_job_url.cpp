#include "client/ui/tfrm_job_url.h"

#include "client/ui/ansi_qstring.h"
#include "client/settings/job_site_value.h"
#include "client/settings/settings_file.h"
#include "common/platform/window_frame.h"
#include "common/text/ansi.h"
#include "common/text/trim.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <algorithm>

// Outside any namespace: Q_INIT_RESOURCE declares a global function.
static void initJobUrlPictures() {
    static const bool done = [] {
        Q_INIT_RESOURCE(dialogs);
        return true;
    }();
    (void)done;
}

namespace {

constexpr int kKeyRole = Qt::UserRole; // the key's bytes exactly as stored
const char* const kYes = "是";

QLabel* makeLabel(QWidget* parent, const QString& text, const QRect& at) {
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setGeometry(at);
    return label;
}

void drawCentredText(QPainter* painter, const QRect& cell, const QString& text, const QFont& font,
                     const QColor& color) {
    painter->save();
    painter->setClipRect(cell);
    painter->setFont(font);
    painter->setPen(color);
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(text), metrics.height());
    const QPoint origin = cell.topLeft() + TfrmJobUrl::centredTextOffset(cell.size(), size);
    painter->drawText(QRect(origin, size), Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
}

// Cells of the number column and of the upload column: background first, then
// the text centred by the grid's own rule.
class CentredCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        const QString text = background.text;
        background.text.clear();
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);
        const bool selected = option.state & QStyle::State_Selected;
        drawCentredText(
            painter, option.rect, text, background.font,
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    }
};

// The header row: the section drawn without its label, then the label centred.
class CentredHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        option.text.clear();
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
        const QString text = model()->headerData(logicalIndex, orientation()).toString();
        drawCentredText(painter, rect, text, font(), palette().color(QPalette::ButtonText));
    }
};

} // namespace

TfrmJobUrl::TfrmJobUrl(QWidget* parent)
    // Its size is fixed: a close button only, no minimise or maximise.
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    initJobUrlPictures();
    messageBox = [this](const QString& text, QMessageBox::Icon icon) {
        QMessageBox box(icon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, this);
        box.exec();
    };

    setWindowTitle(QStringLiteral("人才网站维护"));
    setFixedSize(kClientWidth, kClientHeight);

    img1 = new QLabel(this);
    // Through an icon: it takes the @2x picture on a screen of twice the density.
    img1->setPixmap(QIcon(QStringLiteral(":/dialogs/job_url_background.jpg"))
                        .pixmap(QSize(kClientWidth, kClientHeight)));
    img1->setScaledContents(true);
    img1->setGeometry(0, 0, kClientWidth, kClientHeight);

    grdJobUrl = new QTableWidget(0, 4, this);
    grdJobUrl->setGeometry(0, 0, 673, 289);
    grdJobUrl->setHorizontalHeader(new CentredHeader(Qt::Horizontal, grdJobUrl));
    grdJobUrl->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("网站名称"),
                                          QStringLiteral("网站地址"),
                                          QStringLiteral("下载后是否自动上传")});
    grdJobUrl->horizontalHeader()->setSectionsClickable(false);
    grdJobUrl->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grdJobUrl->verticalHeader()->hide();
    grdJobUrl->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdJobUrl->setSelectionMode(QAbstractItemView::SingleSelection);
    grdJobUrl->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int widths[] = {64, 180, 288, 133};
    for (int column = 0; column < 4; ++column)
        grdJobUrl->setColumnWidth(column, widths[column]);
    auto* centred = new CentredCellDelegate(grdJobUrl);
    grdJobUrl->setItemDelegateForColumn(0, centred);
    grdJobUrl->setItemDelegateForColumn(3, centred);
    connect(grdJobUrl, &QTableWidget::cellClicked, this, &TfrmJobUrl::grdJobUrlClick);
    connect(grdJobUrl, &QTableWidget::currentCellChanged, this, [this] {
        if (!quiet_) // keyboard moves choose a row too
            grdJobUrlClick();
    });

    lbl1 = makeLabel(this, QStringLiteral("网站名称："), {24, 302, 70, 22});
    edtJobName = new QLineEdit(this);
    edtJobName->setGeometry(96, 300, 233, 24);
    lbl2 = makeLabel(this, QStringLiteral("网站地址："), {344, 302, 70, 22});
    edtJobUrl = new QLineEdit(this);
    edtJobUrl->setGeometry(416, 300, 233, 24);
    chkDoau = new QCheckBox(this);
    chkDoau->setGeometry(24, 334, 18, 20);
    chkDoau->setChecked(true);
    lbl3 = makeLabel(this, QStringLiteral("下载完该网站简历后，自动上传到我的简历中"),
                     {44, 334, 290, 20});
    Label1 = makeLabel(
        this, QStringLiteral("只能上传：doc; docx; htm; mht; html; pdf; shtml; txt; xls; xlsx"),
        {24, 358, 400, 20});

    btnSave = new QPushButton(QStringLiteral("保存(&S)"), this);
    btnSave->setGeometry(420, 336, 72, 28);
    btnDelete = new QPushButton(QStringLiteral("删除(&D)"), this);
    btnDelete->setGeometry(498, 336, 72, 28);
    btnCancel = new QPushButton(QStringLiteral("关闭(&C)"), this);
    btnCancel->setGeometry(576, 336, 72, 28);
    for (QPushButton* button : {btnSave, btnDelete, btnCancel})
        button->setAutoDefault(false); // Enter belongs to the fields' own handlers
    connect(btnSave, &QPushButton::clicked, this, &TfrmJobUrl::btnSaveClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmJobUrl::btnDeleteClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmJobUrl::btnCancelClick);

    // Components carry their design names, as the rest of the client finds them by name.
    const std::pair<QWidget*, const char*> named[] = {
        {img1, "img1"},           {grdJobUrl, "grdJobUrl"},
        {lbl1, "lbl1"},           {edtJobName, "edtJobName"},
        {lbl2, "lbl2"},           {edtJobUrl, "edtJobUrl"},
        {chkDoau, "chkDoau"},     {lbl3, "lbl3"},
        {Label1, "Label1"},       {btnSave, "btnSave"},
        {btnDelete, "btnDelete"}, {btnCancel, "btnCancel"}};
    for (const auto& [widget, name] : named)
        widget->setObjectName(QLatin1String(name));
    img1->lower();
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    // For screen readers and the keyboard alone: the labels only stand next
    // to their controls, so each control carries its name itself (and the
    // label as its buddy); Tab leaves the grid for the fields, as the arrows
    // already walk its rows.
    grdJobUrl->setAccessibleName(windowTitle());
    grdJobUrl->setTabKeyNavigation(false);
    lbl1->setBuddy(edtJobName);
    edtJobName->setAccessibleName(QStringLiteral("网站名称"));
    lbl2->setBuddy(edtJobUrl);
    edtJobUrl->setAccessibleName(QStringLiteral("网站地址"));
    lbl3->setBuddy(chkDoau);
    chkDoau->setAccessibleName(lbl3->text());
    // Where the toolkit would draw the frame (Wayland), its maximise button
    // with it: a frame of the dialog's own, with the close button only.
    kv::frameFixedSizeWindow(*this);
}

QPoint TfrmJobUrl::centredTextOffset(QSize cell, QSize text) {
    // C++ integer division rounds toward zero, as the rule asks.
    return {(cell.width() - text.width()) / 2, (cell.height() - text.height()) / 2};
}

int TfrmJobUrl::gridRowCount() const {
    return 1 + grdJobUrl->rowCount();
}

QString TfrmJobUrl::gridCell(int column, int row) const {
    if (row == 0)
        return grdJobUrl->horizontalHeaderItem(column)->text();
    const QTableWidgetItem* item = grdJobUrl->item(row - 1, column);
    return item ? item->text() : QString();
}

int TfrmJobUrl::gridRow() const {
    return grdJobUrl->currentRow() + 1;
}

void TfrmJobUrl::setGridRow(int row) {
    quiet_ = true; // choosing a row from code is no click
    if (row <= 0)
        grdJobUrl->setCurrentCell(-1, -1);
    else
        grdJobUrl->setCurrentCell(row - 1, 1);
    quiet_ = false;
}

void TfrmJobUrl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    kv::keepFixedSize(*this);
    if (!event->spontaneous())
        FormShow();
}

void TfrmJobUrl::FormShow() {
    showDataGrid();
}

void TfrmJobUrl::showDataGrid() {
    const std::string path = kv::settings::kSettingsPath;
    const char* const section = kv::settings::kJobUrlsSection;
    const std::vector<std::string> keys = kv::settings::listKeys(path, section);

    quiet_ = true;
    // The current row stays where it was, as far as the new rows reach.
    const int row = grdJobUrl->currentRow();
    grdJobUrl->setRowCount(static_cast<int>(keys.size()));
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
        const std::string value = kv::settings::readValue(path, section, keys[i], "");
        const QString cells[] = {QString::number(i + 1), fromAnsi(keys[i]),
                                 fromAnsi(kv::getUrlFromFlagAndUrl(value)),
                                 kv::isAutoUpload(value) ? QString::fromUtf8(kYes) : QString()};
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (column == 1)
                item->setData(kKeyRole, QByteArray::fromStdString(keys[i]));
            grdJobUrl->setItem(i, column, item);
        }
    }
    // With sites, some site row is always current (the header row cannot be),
    // so that the grid taking the focus chooses nothing by itself.
    if (keys.empty())
        grdJobUrl->setCurrentCell(-1, -1);
    else
        grdJobUrl->setCurrentCell(std::clamp(row, 0, static_cast<int>(keys.size()) - 1), 1);
    quiet_ = false;
}

void TfrmJobUrl::btnSaveClick() {
    const std::string name = kv::trimText(toAnsi(edtJobName->text()));
    if (name.empty()) {
        messageBox(QStringLiteral("网站名称不能为空！"), QMessageBox::Information);
        edtJobName->setFocus();
        return;
    }
    // "name=address" lines: an "=" in the name would read back split at it, and a
    // name beginning with "[" or ";" would read back as a section or a comment.
    if (name.find('=') != std::string::npos || name.front() == '[' || name.front() == ';') {
        messageBox(QStringLiteral("网站名称不能包含“=”，也不能以“[”或“;”开头！"),
                   QMessageBox::Information);
        edtJobName->setFocus();
        return;
    }
    const std::string address = kv::trimText(toAnsi(edtJobUrl->text()));
    if (address.empty()) {
        messageBox(QStringLiteral("网站地址不能为空！"), QMessageBox::Information);
        edtJobUrl->setFocus();
        return;
    }
    try {
        kv::settings::writeValue(kv::settings::kSettingsPath, kv::settings::kJobUrlsSection, name,
                                 kv::getStringFromChk(chkDoau->isChecked()) + address);
    } catch (const std::exception& error) {
        // The save ends here: the fields keep what the user typed.
        messageBox(fromAnsi(error.what()), QMessageBox::Critical);
        return;
    }
    clearFields();
    showDataGrid();
}

void TfrmJobUrl::btnDeleteClick() {
    const int row = gridRow();
    if (row == 0)
        return;
    const QTableWidgetItem* key = grdJobUrl->item(row - 1, 1);
    kv::settings::deleteKey(kv::settings::kSettingsPath, kv::settings::kJobUrlsSection,
                            key->data(kKeyRole).toByteArray().toStdString());
    clearFields();
    showDataGrid();
}

void TfrmJobUrl::grdJobUrlClick() {
    const int row = gridRow();
    if (row == 0)
        return;
    edtJobName->setText(gridCell(1, row));
    edtJobUrl->setText(gridCell(2, row));
    chkDoau->setChecked(gridCell(3, row) == QString::fromUtf8(kYes));
}

void TfrmJobUrl::btnCancelClick() {
    close();
}

void TfrmJobUrl::clearFields() {
    edtJobName->clear();
    edtJobUrl->clear();
    chkDoau->setChecked(true);
}

bool TfrmJobUrl::edtJobNameKeyPress(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    edtJobUrl->setFocus();
    return true;
}

bool TfrmJobUrl::edtJobUrlKeyPress(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    btnSave->click();
    return true;
}

void TfrmJobUrl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        btnCancelClick();
    else
        QDialog::keyPressEvent(event);
}

bool TfrmJobUrl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            btnCancelClick();
            return true;
        }
        if (watched == edtJobName && edtJobNameKeyPress(key))
            return true;
        if (watched == edtJobUrl && edtJobUrlKeyPress(key))
            return true;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && qobject_cast<QPushButton*>(watched)) {
            static_cast<QPushButton*>(watched)->click(); // Enter presses a focused button
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
