/*
 * Qt Test cases for the TfrmJobUrl dialog, which keeps a list of sites in the JOB_URLS section of
 * ./setting.ini. Each case builds the dialog inside a TempWorkingFolder, optionally seeds the
 * settings bytes first, and opens it so the grid is filled from the file. It then acts through
 * widgets, keys and mouse clicks, or by calling the dialog's handlers directly. Results are read
 * back from the grid through gridCell and gridRowCount, whose row 0 is the header, from the exact
 * file bytes, and from message texts caught by replacing the dialog's messageBox callback.
 */
#include "client/ui/tfrm_job_url.h"
#include "common/platform/window_frame.h"
#include "temp_working_folder.h"
#include "tests/gui/desktop/fixed_size_window.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// Records every message the dialog reports instead of showing a box, so a test never waits on a
// modal dialog. Texts and icons stay in step by index.
struct Messages {
    QStringList shown;
    QList<QMessageBox::Icon> icons;
    void attach(TfrmJobUrl& dialog) {
        // The lambda keeps this, so the Messages object must stay alive for as long as the dialog
        // may report.
        dialog.messageBox = [this](const QString& text, QMessageBox::Icon icon) {
            shown << text;
            icons << icon;
        };
    }
};

// Every site row of the grid, its four cells joined by "|".
QStringList siteRows(const TfrmJobUrl& dialog) {
    QStringList rows;
    for (int row = 1; row < dialog.gridRowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < 4; ++column)
            cells << dialog.gridCell(column, row);
        rows << cells.join('|');
    }
    return rows;
}

// Clicks the centre of a cell. Dialog row numbers count the header as row 0, while the table
// model's rows start at the first site, hence row - 1.
void clickRow(TfrmJobUrl& dialog, int row, int column = 1) {
    QTableWidget* grid = dialog.grdJobUrl;
    const QRect cell = grid->visualRect(grid->model()->index(row - 1, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// Three sites covering the flag forms: 1_ for upload, 0_ for none, and no prefix, which the grid
// shows as upload. The CRLF line endings let later saves be compared byte for byte.
const QByteArray kThreeSites = "[JOB_URLS]\r\n"
                               "Alpha=1_http://a.example\r\n"
                               "Beta=0_http://b.example\r\n"
                               "Gamma=http://c.example\r\n";

} // namespace

class TfrmJobUrlTest : public QObject {
    Q_OBJECT
private slots:
    // Checks design-time sizes, texts, colours and defaults; any layout change in the dialog must
    // update these numbers.
    void designValues() {
        TempWorkingFolder folder;
        TfrmJobUrl dialog;
        QCOMPARE(kv::designArea(dialog).size(), QSize(672, 382));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("人才网站维护"));
        // A fixed-size dialog: the close button, no minimise or maximise.
        QCOMPARE(dialog.windowFlags() & (Qt::WindowType_Mask | Qt::WindowMinMaxButtonsHint |
                                         Qt::WindowCloseButtonHint),
                 Qt::Dialog | Qt::WindowCloseButtonHint);
        QCOMPARE(dialog.grdJobUrl->geometry(), QRect(0, 0, 673, 289));
        QCOMPARE(dialog.grdJobUrl->columnCount(), 4);
        const int widths[] = {64, 180, 288, 133};
        for (int column = 0; column < 4; ++column)
            QCOMPARE(dialog.grdJobUrl->columnWidth(column), widths[column]);
        QCOMPARE(dialog.grdJobUrl->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(dialog.grdJobUrl->horizontalHeader()->sectionResizeMode(1),
                 QHeaderView::Interactive);
        QCOMPARE(dialog.gridCell(0, 0), QStringLiteral("序号"));
        QCOMPARE(dialog.gridCell(1, 0), QStringLiteral("网站名称"));
        QCOMPARE(dialog.gridCell(2, 0), QStringLiteral("网站地址"));
        QCOMPARE(dialog.gridCell(3, 0), QStringLiteral("下载后是否自动上传"));
        QCOMPARE(dialog.lbl1->text(), QStringLiteral("网站名称："));
        QCOMPARE(dialog.lbl2->text(), QStringLiteral("网站地址："));
        QCOMPARE(dialog.lbl3->text(), QStringLiteral("下载完该网站简历后，自动上传到我的简历中"));
        QCOMPARE(dialog.Label1->text(),
                 QStringLiteral("只能上传：doc; docx; htm; mht; html; pdf; shtml; txt; xls; xlsx"));
        for (QLabel* label : {dialog.lbl1, dialog.lbl2, dialog.lbl3, dialog.Label1})
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(dialog.edtJobName->width(), 233);
        QCOMPARE(dialog.edtJobUrl->width(), 233);
        // A new site defaults to upload, so the box starts ticked.
        QVERIFY(dialog.chkDoau->isChecked());
        QCOMPARE(dialog.btnSave->text(), QStringLiteral("保存(&S)"));
        QCOMPARE(dialog.btnDelete->text(), QStringLiteral("删除(&D)"));
        QCOMPARE(dialog.btnCancel->text(), QStringLiteral("关闭(&C)"));
        QVERIFY(!dialog.img1->pixmap().isNull());
        // The background picture covers the whole design area.
        QCOMPARE(dialog.img1->geometry(), kv::designArea(dialog).rect());
    }

    // Fixed in size: a request to maximise it leaves it as it is and the
    // client running.
    void refusesToMaximise() {
        TempWorkingFolder folder;
        TfrmJobUrl dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The dialog must be exposed first so that a real window exists to receive the request.
        kv::test::requestMaximiseAndRepaint(dialog);
    }

    // Each row pairs the bytes of setting.ini with the expected site rows.
    void grid_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("no file") << QByteArray() << QStringList{};
        QTest::newRow("no JOB_URLS section")
            << QByteArray("[server]\r\nhost=http://x/login\r\n") << QStringList{};
        QTest::newRow("flags, no flag, file order")
            << kThreeSites
            << QStringList{"1|Alpha|http://a.example|是", "2|Beta|http://b.example|",
                           "3|Gamma|http://c.example|是"};
        // A lone 0_ prefix strips to an empty address and a blank upload cell.
        QTest::newRow("0_ alone: no address, no upload")
            << QByteArray("[JOB_URLS]\nEmpty=0_\n") << QStringList{"1|Empty||"};
        // Only the first = separates name from value. The rest, including its own 1_, stays in the
        // address, and because that value has no leading flag it counts as upload.
        QTest::newRow("name with = split at the first one")
            << QByteArray("[JOB_URLS]\na=b=1_http://x\n") << QStringList{"1|a|b=1_http://x|是"};
        // Blanks around = are trimmed and the surrounding quotes removed before the flag is read.
        QTest::newRow("Chinese name, quoted value")
            << QByteArray("[JOB_URLS]\r\n智联 = \"1_http://z.example\"\r\n")
            << QStringList{"1|智联|http://z.example|是"};
    }
    void grid() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, rows);
        TempWorkingFolder folder;
        // An empty entry writes nothing, so the dialog meets a missing file.
        if (!file.isEmpty())
            TempWorkingFolder::setSettings(file);
        TfrmJobUrl dialog;
        dialog.open(); // FormShow fills the grid
        // One header row plus one row per site.
        QCOMPARE(dialog.gridRowCount(), 1 + rows.size());
        QCOMPARE(siteRows(dialog), rows);
    }

    void saveRefusesEmptyFields_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QString noName = QStringLiteral("网站名称不能为空！");
        const QString noAddress = QStringLiteral("网站地址不能为空！");
        QTest::newRow("empty name") << ""
                                    << "http://a" << noName << "edtJobName";
        // Blank means whitespace only, so a name of spaces and a tab counts as empty. With both
        // fields empty only the name message appears, which shows the name is checked first.
        QTest::newRow("blank name") << " \t "
                                    << "http://a" << noName << "edtJobName";
        QTest::newRow("both empty: name first") << ""
                                                << "" << noName << "edtJobName";
        QTest::newRow("empty address") << "site"
                                       << "" << noAddress << "edtJobUrl";
        QTest::newRow("blank address") << "site"
                                       << "  " << noAddress << "edtJobUrl";
    }
    void saveRefusesEmptyFields() {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        TempWorkingFolder folder;
        TfrmJobUrl dialog;
        Messages messages;
        messages.attach(dialog);
        dialog.open();
        dialog.edtJobName->setText(name);
        dialog.edtJobUrl->setText(address);
        // Focus is moved away first, so the focus check proves the dialog itself put it on the
        // failing field.
        dialog.btnCancel->setFocus();
        QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
        QCOMPARE(messages.shown, QStringList{message});
        QCOMPARE(dialog.focusWidget()->objectName(), focus);
        // A refused save must not create the file.
        QCOMPARE(TempWorkingFolder::settings(), QByteArray("<no file>"));
        // The typed texts are kept as typed, untrimmed.
        QCOMPARE(dialog.edtJobName->text(), name);
        QCOMPARE(dialog.edtJobUrl->text(), address);
    }

    // Names that the "name=address" lines cannot hold are refused before the
    // file is touched; the others read back exactly as typed (trimmed).
    void saveChecksTheNameShape_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        QTest::newRow("= inside") << "a=b" << true;
        QTest::newRow("= first") << "=site" << true;
        QTest::newRow("= last") << "site=" << true;
        QTest::newRow("[ first") << "[site]" << true;
        QTest::newRow("[ first after blanks") << "  [site" << true;
        QTest::newRow("; first") << ";site" << true;
        // Only an = anywhere, or a [ or ; at the start after trimming, is refused. A [ or ; later
        // in the name passes, and so does the full-width equals sign, which is a different
        // character.
        QTest::newRow("[ and ; later") << "a[b];c" << false;
        QTest::newRow("full-width equals sign") << QStringLiteral("智联＝招聘") << false;
    }
    void saveChecksTheNameShape() {
        QFETCH(QString, name);
        QFETCH(bool, refused);
        TempWorkingFolder folder;
        // Seeded so that a refused save can be shown to leave both the file bytes and the four
        // grid rows untouched.
        TempWorkingFolder::setSettings(kThreeSites);
        TfrmJobUrl dialog;
        Messages messages;
        messages.attach(dialog);
        dialog.open();
        dialog.edtJobName->setText(name);
        dialog.edtJobUrl->setText(QStringLiteral("http://d.example"));
        dialog.btnCancel->setFocus();
        QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
        if (refused) {
            QCOMPARE(messages.shown,
                     QStringList{QStringLiteral("网站名称不能包含“=”，也不能以“[”或“;”开头！")});
            QCOMPARE(messages.icons.value(0), QMessageBox::Information);
            QCOMPARE(dialog.focusWidget(), dialog.edtJobName);
            QCOMPARE(TempWorkingFolder::settings(), kThreeSites);
            QCOMPARE(dialog.edtJobName->text(), name);
            QCOMPARE(dialog.gridRowCount(), 4);
        } else {
            QCOMPARE(messages.shown, QStringList{});
            // An accepted name lands in the fourth site row, trimmed, marked for upload because
            // the box starts ticked.
            QCOMPARE(siteRows(dialog).value(3), "4|" + name.trimmed() + "|http://d.example|是");
        }
    }

    void saveStoresFlagAndTrimmedTexts_data() {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("row");
        // The flag 1 or 0 follows the box. Name and address are stored trimmed of spaces and tabs,
        // and the new file gets the section header and CRLF lines.
        QTest::newRow("ticked") << true << QByteArray("[JOB_URLS]\r\n智联=1_http://z.example\r\n")
                                << "1|智联|http://z.example|是";
        QTest::newRow("cleared") << false << QByteArray("[JOB_URLS]\r\n智联=0_http://z.example\r\n")
                                 << "1|智联|http://z.example|";
    }
    void saveStoresFlagAndTrimmedTexts() {
        QFETCH(bool, checked);
        QFETCH(QByteArray, file);
        QFETCH(QString, row);
        TempWorkingFolder folder;
        TfrmJobUrl dialog;
        dialog.open();
        dialog.edtJobName->setText(QStringLiteral(" 智联\t"));
        dialog.edtJobUrl->setText(QStringLiteral("  http://z.example "));
        dialog.chkDoau->setChecked(checked);
        // The handler is called directly, so this case tests saving without the button click.
        dialog.btnSaveClick();
        QCOMPARE(TempWorkingFolder::settings(), file);
        QCOMPARE(siteRows(dialog), QStringList{row});
        // After a successful save the fields clear and the box returns to ticked, whatever it was
        // before.
        QVERIFY(dialog.edtJobName->text().isEmpty());
        QVERIFY(dialog.edtJobUrl->text().isEmpty());
        QVERIFY(dialog.chkDoau->isChecked());
    }

    void savingAnExistingNameInOtherCaseUpdatesIt() {
        TempWorkingFolder folder;
        TempWorkingFolder::setSettings(kThreeSites);
        TfrmJobUrl dialog;
        dialog.open();
        // BETA matches the stored Beta regardless of case. The entry keeps its stored spelling and
        // its place between Alpha and Gamma, and takes the new address with flag 1 from the ticked
        // box.
        dialog.edtJobName->setText(QStringLiteral("BETA"));
        dialog.edtJobUrl->setText(QStringLiteral("http://new.example"));
        dialog.btnSaveClick();
        QCOMPARE(siteRows(dialog),
                 (QStringList{"1|Alpha|http://a.example|是", "2|Beta|http://new.example|是",
                              "3|Gamma|http://c.example|是"}));
        QVERIFY(TempWorkingFolder::settings().contains("\r\nBeta=1_http://new.example\r\nGamma="));
    }

    void failedSaveKeepsFieldsAndGrid() {
        TempWorkingFolder folder;
        TempWorkingFolder::setSettings(kThreeSites);
        TfrmJobUrl dialog;
        Messages messages;
        messages.attach(dialog);
        dialog.open();
        const QStringList before = siteRows(dialog);
        // The file is replaced by a folder only after open, so the grid was filled normally and
        // only the save's write fails.
        TempWorkingFolder::blockSettings();
        dialog.edtJobName->setText(QStringLiteral("Delta"));
        dialog.edtJobUrl->setText(QStringLiteral("http://d.example"));
        dialog.chkDoau->setChecked(false);
        dialog.btnSaveClick();
        // The failure comes with the critical icon. The dialog stays open and keeps everything the
        // user typed.
        QCOMPARE(messages.shown, QStringList{"Unable to write to ./setting.ini"});
        QCOMPARE(messages.icons.value(0), QMessageBox::Critical);
        QCOMPARE(dialog.edtJobName->text(), QStringLiteral("Delta"));
        QCOMPARE(dialog.edtJobUrl->text(), QStringLiteral("http://d.example"));
        QVERIFY(!dialog.chkDoau->isChecked());
        QCOMPARE(siteRows(dialog), before); // not refilled (it would now be empty)
        QVERIFY(dialog.isVisible());
    }

    void clickingARowFillsTheFields_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("checked");
        QTest::newRow("auto upload") << 1 << "Alpha"
                                     << "http://a.example" << true;
        QTest::newRow("no upload") << 2 << "Beta"
                                   << "http://b.example" << false;
        QTest::newRow("no flag counts as upload") << 3 << "Gamma"
                                                  << "http://c.example" << true;
    }
    void clickingARowFillsTheFields() {
        QFETCH(int, row);
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(bool, checked);
        TempWorkingFolder folder;
        TempWorkingFolder::setSettings(kThreeSites);
        TfrmJobUrl dialog;
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The box is set to the opposite of the expected value, so the click must be what changes
        // it.
        dialog.chkDoau->setChecked(!checked);
        // Clicking the address column also chooses the row.
        clickRow(dialog, row, 2);
        QCOMPARE(dialog.gridRow(), row);
        QCOMPARE(dialog.edtJobName->text(), name);
        QCOMPARE(dialog.edtJobUrl->text(), address);
        QCOMPARE(dialog.chkDoau->isChecked(), checked);
    }

    void arrowKeysChooseRowsLikeClicks() {
        TempWorkingFolder folder;
        TempWorkingFolder::setSettings(kThreeSites);
        TfrmJobUrl dialog;
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        clickRow(dialog, 1);
        // Moving down from row 1 reaches Beta and fills its fields as a click would, including
        // clearing the box for its 0_ flag.
        QTest::keyClick(dialog.grdJobUrl, Qt::Key_Down);
        QCOMPARE(dialog.gridRow(), 2);
        QCOMPARE(dialog.edtJobName->text(), QStringLiteral("Beta"));
        QVERIFY(!dialog.chkDoau->isChecked());
    }

    void headerRowDoesNothing() {
        TempWorkingFolder folder;
        TempWorkingFolder::setSettings(kThreeSites);
        TfrmJobUrl dialog;
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        clickRow(dialog, 2);
        dialog.edtJobName->setText(QStringLiteral("typed"));
        QHeaderView* header = dialog.grdJobUrl->horizontalHeader();
        // A click on the header of the name column must change neither the current row nor the
        // fields.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
        QCOMPARE(dialog.gridRow(), 2);
        QCOMPARE(dialog.edtJobName->text(), QStringLiteral("typed"));

        // Row 0 is chosen in code and the click handler is called directly. Choosing the header
        // keeps the typed text, and a delete then does nothing.
        dialog.setGridRow(0);
        dialog.grdJobUrlClick();
        QTest::mouseClick(dialog.btnDelete, Qt::LeftButton); // header row current: nothing happens
        QCOMPARE(TempWorkingFolder::settings(), kThreeSites);
        QCOMPARE(dialog.edtJobName->text(), QStringLiteral("typed"));
    }

    void deleteRemovesTheSelectedSite() {
        TempWorkingFolder folder;
        // A comment line before the section and another section after it show that deleting
        // rewrites only the one entry line.
        TempWorkingFolder::setSettings("; my sites\r\n" + kThreeSites + "[server]\r\nhost=x\r\n");
        TfrmJobUrl dialog;
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        clickRow(dialog, 2);
        QCOMPARE(dialog.chkDoau->isChecked(), false);
        QTest::mouseClick(dialog.btnDelete, Qt::LeftButton);
        QCOMPARE(TempWorkingFolder::settings(),
                 QByteArray("; my sites\r\n[JOB_URLS]\r\nAlpha=1_http://a.example\r\n"
                            "Gamma=http://c.example\r\n[server]\r\nhost=x\r\n"));
        QCOMPARE(siteRows(dialog),
                 (QStringList{"1|Alpha|http://a.example|是", "2|Gamma|http://c.example|是"}));
        QVERIFY(dialog.edtJobName->text().isEmpty());
        QVERIFY(dialog.edtJobUrl->text().isEmpty());
        QVERIFY(dialog.chkDoau->isChecked());
        QCOMPARE(dialog.gridRow(), 2); // the row stays where it was, now on the next site
        QTest::mouseClick(dialog.btnDelete, Qt::LeftButton);
        QCOMPARE(siteRows(dialog), QStringList{"1|Alpha|http://a.example|是"});
        QCOMPARE(dialog.gridRow(), 1); // past the end: the last site
    }

    void deleteUsesTheStoredBytesOfTheName() {
        // A name whose bytes are no text of the code page shows as a stand-in
        // character; deleting its row must still remove exactly that entry.
        TempWorkingFolder folder;
        // The name contains raw non-text bytes. Comparing the remaining file bytes exactly shows
        // that only that line was removed, with the row chosen and the delete handler called in
        // code.
        TempWorkingFolder::setSettings(
            "[JOB_URLS]\r\nbad\xFF\xFEname=1_http://x\r\nok=1_http://y\r\n");
        TfrmJobUrl dialog;
        dialog.open();
        dialog.setGridRow(1);
        dialog.btnDeleteClick();
        QCOMPARE(TempWorkingFolder::settings(), QByteArray("[JOB_URLS]\r\nok=1_http://y\r\n"));
    }

    void keys() {
        TempWorkingFolder folder;
        TfrmJobUrl dialog;
        dialog.open();
        dialog.edtJobName->setText(QStringLiteral("Site"));
        // Return in the name field only moves on to the address and saves nothing.
        QTest::keyClick(dialog.edtJobName, Qt::Key_Return);
        QCOMPARE(dialog.focusWidget(), dialog.edtJobUrl);
        QCOMPARE(TempWorkingFolder::settings(), QByteArray("<no file>"));

        dialog.edtJobUrl->setText(QStringLiteral("http://s.example"));
        // Enter in the address field saves, as the save button would.
        QTest::keyClick(dialog.edtJobUrl, Qt::Key_Enter);
        QCOMPARE(TempWorkingFolder::settings(),
                 QByteArray("[JOB_URLS]\r\nSite=1_http://s.example\r\n"));
        QCOMPARE(dialog.gridRowCount(), 2);

        // Escape in the grid closes the dialog.
        QTest::keyClick(dialog.grdJobUrl, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }

    void fieldsOutliveTheShowingGridFollowsTheFile() {
        TempWorkingFolder folder;
        TfrmJobUrl dialog;
        dialog.open();
        dialog.edtJobName->setText(QStringLiteral("kept"));
        dialog.edtJobUrl->setText(QStringLiteral("http://kept"));
        dialog.chkDoau->setChecked(false);
        // The close button only hides the dialog, so the same object can be opened again below.
        QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());

        // The file changes while the dialog is hidden. Reopening reads it again, while the typed
        // fields and the cleared box survive.
        TempWorkingFolder::setSettings("[JOB_URLS]\r\nby hand=0_http://h\r\n");
        dialog.open();
        QCOMPARE(siteRows(dialog), QStringList{"1|by hand|http://h|"});
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.grdJobUrl->setFocus(); // entering the grid chooses no row by itself
        QCOMPARE(dialog.edtJobName->text(), QStringLiteral("kept"));
        QCOMPARE(dialog.edtJobUrl->text(), QStringLiteral("http://kept"));
        QVERIFY(!dialog.chkDoau->isChecked());
    }

    void centredTextOffset_data() {
        QTest::addColumn<QSize>("cell");
        QTest::addColumn<QSize>("text");
        QTest::addColumn<QPoint>("offset");
        // The offset is half the spare room on each axis, using integer division that truncates
        // toward zero: (64-21)/2 gives 21 and (24-15)/2 gives 4. For wider text, (64-67)/2 = -1.5
        // becomes -1, and (133-140)/2 gives -3.
        QTest::newRow("even room") << QSize(64, 24) << QSize(20, 14) << QPoint(22, 5);
        QTest::newRow("odd room rounds down") << QSize(64, 24) << QSize(21, 15) << QPoint(21, 4);
        QTest::newRow("text fills the cell") << QSize(64, 24) << QSize(64, 24) << QPoint(0, 0);
        QTest::newRow("wider text rounds toward zero")
            << QSize(64, 24) << QSize(67, 27) << QPoint(-1, -1);
        QTest::newRow("much wider text") << QSize(133, 24) << QSize(140, 30) << QPoint(-3, -3);
    }
    void centredTextOffset() {
        QFETCH(QSize, cell);
        QFETCH(QSize, text);
        QFETCH(QPoint, offset);
        QCOMPARE(TfrmJobUrl::centredTextOffset(cell, text), offset);
    }

    void numberAndUploadColumnsAreDrawnCentred() {
        TempWorkingFolder folder;
        TempWorkingFolder::setSettings("[JOB_URLS]\r\nAlpha=1_http://a.example\r\n");
        TfrmJobUrl dialog;
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTableWidget* grid = dialog.grdJobUrl;
        dialog.setGridRow(0); // plain cells: no selection colours, no focus frame
        grid->clearSelection();
        // The image is grabbed from the viewport, so cell rectangles from visualRect apply to it
        // directly.
        const QImage image = grid->viewport()->grab().toImage();
        // The middle of the ink in a cell, across.
        const auto inkCentre = [&](int column) {
            const QRect cell = grid->visualRect(grid->model()->index(0, column));
            // Starting left at the right edge and right at the left edge lets the first dark pixel
            // found set both.
            int left = cell.right(), right = cell.left();
            // The background is sampled two pixels in from the cell's corner. Ink is any pixel
            // more than 60 grey levels darker than that.
            const QRgb background = image.pixel(cell.left() + 2, cell.top() + 2);
            for (int x = cell.left() + 1; x < cell.right(); ++x)
                for (int y = cell.top() + 1; y < cell.bottom(); ++y)
                    if (qGray(image.pixel(x, y)) < qGray(background) - 60) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            // Returns the offset of the ink's centre from the cell centre, and the ink's distance
            // from the cell's left edge.
            return std::pair{(left + right) / 2 - cell.center().x(), left - cell.left()};
        };
        for (int column : {0, 3})
            QVERIFY2(std::abs(inkCentre(column).first) <= 3, qPrintable(QString::number(column)));
        QVERIFY(inkCentre(1).second < 12); // names stay left-aligned
    }
};

// Creates the application object the widgets need and runs every private slot. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TfrmJobUrlTest)
#include "tfrm_job_url_test.moc"
