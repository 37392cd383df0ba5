// The inbox's window and table model without the engine, over a history
// filled in a temporary folder: paging, the state filter and the file-name
// search, rows following the recorder live, and the row actions through the
// context menu and the buttons.
#include "client/history/upload_state.h"
#include "client/history/window/tfrm_upload_history.h"
#include "client/history/window/upload_history_model.h"
#include "tests/gui/history/history_log_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QtTest>

using kv::UploadEvent;
using kv::history::UploadState;

namespace {
// An unreadable or missing file gives an empty array, so polling before the script has written
// anything yields an empty list.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// init gives each test a fresh fixture whose history is open, and openWindow builds a new window.
// opened collects the URLs the window asks to open, in place of launching anything.
class UploadHistoryWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<HistoryLogFixture> f;
    // cleanup destroys the window before the fixture, because the window was built on the
    // fixture's log pointer.
    std::unique_ptr<TfrmUploadHistory> w;
    QList<QUrl> opened;

    // Rows written straight into the store: `count` downloads one minute
    // apart, the newest last, named "resume-<n>.doc".
    void fill(int count, UploadState state = UploadState::Succeeded) {
        f->log->use([&](kv::history::HistoryStore& store) {
            for (int i = 0; i < count; ++i) {
                kv::history::NewDownload d;
                d.key = QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0')).toStdString();
                d.filePath = f->dir.filePath(QStringLiteral("resume-%1.doc").arg(i)).toStdString();
                d.siteCaption = "人才网";
                d.siteHost = "jobs.example.test";
                d.downloadedAt = f->clock + 60 * i;
                // A DownloadOnly row is stored with that state at once. Every other row starts
                // Queued and then gets setState unless Queued was asked for.
                d.state = state == UploadState::DownloadOnly ? state : UploadState::Queued;
                const auto id = store.addDownload(d);
                if (state != UploadState::Queued && state != UploadState::DownloadOnly)
                    store.setState(id, state, "", d.downloadedAt);
            }
        });
        // The clock moves past the newest filled row, so anything recorded afterwards is newer
        // than all of them.
        f->clock += 60 * count;
    }

    void openWindow() {
        w = std::make_unique<TfrmUploadHistory>(f->log.get());
        // Replacing openUrl records each URL and reports success, so opening reaches no desktop
        // program.
        w->openUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        w->showAndRaise();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    UploadHistoryModel* model() const { return w->model(); }
    // Only loaded rows are listed, in display order, so the list can be shorter than totalRows.
    QStringList names() const {
        QStringList list;
        for (int r = 0; r < model()->rowCount(); ++r)
            list << model()->index(r, UploadHistoryModel::FileName).data().toString();
        return list;
    }
    QString cell(int row, int column) const {
        return model()->index(row, column).data().toString();
    }
    // A name that is not among the loaded rows gives -1.
    int rowOf(const QString& name) const { return names().indexOf(name); }

    // A right click on the row's file name, as the user makes it.
    void contextMenuOn(int row) {
        // visualRect gives the centre of the row's first cell, which is passed to the same popup
        // handler a right click reaches; the test then waits until the row menu is visible.
        const QRect rect = w->grdHistory->visualRect(model()->index(row, 0));
        w->grdHistoryContextPopup(rect.center());
        QTRY_VERIFY(w->mmRow->isVisible());
    }
    // The enabled check makes the test fail instead of triggering an action the user could not
    // pick. Hiding the menu afterwards lets the next contextMenuOn wait for it to show again.
    void choose(QAction* action) {
        QVERIFY(action->isEnabled());
        action->trigger();
        w->mmRow->hide();
    }

private slots:
    void init() {
        f = std::make_unique<HistoryLogFixture>();
        f->start();
        QVERIFY(f->log->open());
        opened.clear();
    }
    void cleanup() {
        w.reset();
        f.reset();
    }

    void pagesAreFetchedAsTheViewScrolls() {
        fill(250);
        openWindow();
        // totalRows counts every matching row while rowCount counts the loaded ones, here one page
        // of kPageRows.
        QCOMPARE(model()->totalRows(), 250);
        QCOMPARE(model()->rowCount(), UploadHistoryModel::kPageRows);
        QCOMPARE(names().first(), "resume-249.doc"); // newest first
        QCOMPARE(w->lblStatus->text(), "共 250 条记录");
        w->grdHistory->scrollToBottom();
        // QTRY is used because the extra page is fetched as the view follows the scroll, not
        // within scrollToBottom itself.
        QTRY_VERIFY(model()->rowCount() > UploadHistoryModel::kPageRows);
        while (model()->canFetchMore({}))
            model()->fetchMore({});
        QCOMPARE(model()->rowCount(), 250);
        const QStringList all = names();
        QCOMPARE(all.last(), "resume-0.doc");
        // A set of 250 distinct names shows that no row was loaded twice across page boundaries.
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 250); // none twice
    }

    void cellsShowTheRow() {
        const QString path = f->file("张伟 简历.docx", QByteArray(2048, 'x'));
        f->download(path, f->key('A'), true, "前程人才网", "www.qiancheng.example");
        f->clock += 30;
        f->log->recordEvent(f->key('A'), UploadEvent::Failed, u"简历已存在");
        openWindow();
        QCOMPARE(cell(0, UploadHistoryModel::FileName), "张伟 简历.docx");
        QCOMPARE(cell(0, UploadHistoryModel::Folder), f->dir.path());
        QCOMPARE(cell(0, UploadHistoryModel::Site), "前程人才网（www.qiancheng.example）");
        // 2048 bytes are shown as 2.0 KB.
        QCOMPARE(cell(0, UploadHistoryModel::Size), "2.0 KB");
        QCOMPARE(cell(0, UploadHistoryModel::State), "上传失败：简历已存在");
        // The failure was recorded 30 seconds after the download, so the download time is clock
        // minus 30 and the change time is the clock itself.
        QCOMPARE(cell(0, UploadHistoryModel::DownloadedAt),
                 UploadHistoryModel::timeText(f->clock - 30));
        QCOMPARE(cell(0, UploadHistoryModel::ChangedAt), UploadHistoryModel::timeText(f->clock));
        QCOMPARE(model()->index(0, 0).data(UploadHistoryModel::FilePathRole).toString(), path);
    }

    void filterAndSearch() {
        // Two fill calls plus two downloads give 7 rows: resume-0 to resume-2 succeeded, resume-0
        // and resume-1 again as download-only, and the two match files waiting.
        fill(3, UploadState::Succeeded);    // resume-0..2
        fill(2, UploadState::DownloadOnly); // resume-0..1 again, announced only
        f->download(f->file("100%_Match.DOC", "m"), f->key('M'));
        f->download(f->file("100x_match.doc", "n"), f->key('N'));
        openWindow();
        QCOMPARE(model()->totalRows(), 7);

        w->cmbState->setCurrentText("仅下载");
        QCOMPARE(model()->totalRows(), 2);
        for (int r = 0; r < model()->rowCount(); ++r)
            QCOMPARE(cell(r, UploadHistoryModel::State), "仅下载");

        w->cmbState->setCurrentText("全部");
        w->edtSearch->setText("resume-1");
        // Both rows named resume-1.doc match, one from each fill.
        QCOMPARE(names(), (QStringList{"resume-1.doc", "resume-1.doc"}));
        // Taken literally: "%" is a percent sign; ASCII letters in either case.
        w->edtSearch->setText("100%_m");
        QCOMPARE(names(), QStringList{"100%_Match.DOC"});
        w->edtSearch->setText("MATCH.doc");
        // The upper-case search finds both files. The newer download, key N, is listed first.
        QCOMPARE(names(), (QStringList{"100x_match.doc", "100%_Match.DOC"}));

        w->cmbState->setCurrentText("等待上传");
        // The search text and the state filter apply together.
        QCOMPARE(names(), (QStringList{"100x_match.doc", "100%_Match.DOC"}));
        w->edtSearch->clear();
        w->cmbState->setCurrentText("上传成功");
        QCOMPARE(names(), (QStringList{"resume-2.doc", "resume-1.doc", "resume-0.doc"}));
        QCOMPARE(w->lblStatus->text(), "共 3 条记录");
    }

    // The window stays open while uploads go on: each change reaches its row.
    void rowsFollowTheUploads() {
        // With 120 filled rows, more than one page, the oldest rows are not loaded when the window
        // opens.
        fill(120); // more than one page: the newest rows are loaded, the oldest not
        openWindow();
        const QString path = f->file("cv.doc", "resume");
        f->log->recordDownload({f->key('A'), path, "人才网", "jobs.example.test", true});
        // The new download appears at the top and raises totalRows to 121 without any fetch.
        QCOMPARE(names().first(), "cv.doc");
        QCOMPARE(model()->totalRows(), 121);
        QCOMPARE(cell(0, UploadHistoryModel::State), "等待上传");
        // The clock moves once and the following events all share that time, so ChangedAt equals
        // the clock at the end.
        f->clock += 10;
        f->log->recordEvent(f->key('A'), UploadEvent::WaitingLogin, {});
        QCOMPARE(cell(0, UploadHistoryModel::State), "等待登录");
        f->log->recordEvent(f->key('A'), UploadEvent::Sent, {});
        QCOMPARE(cell(0, UploadHistoryModel::State), "已发送");
        f->log->recordEvent(f->key('A'), UploadEvent::Failed, u"配额已满");
        QCOMPARE(cell(0, UploadHistoryModel::State), "上传失败：配额已满");
        QCOMPARE(cell(0, UploadHistoryModel::ChangedAt), UploadHistoryModel::timeText(f->clock));

        // Under a state filter a row comes and goes as its state does.
        const auto id = model()->index(0, 0).data(UploadHistoryModel::RowIdRole).toLongLong();
        w->cmbState->setCurrentText("等待上传");
        // Under the waiting filter the failed row is hidden; requeueing brings it in with a count
        // of 1, and Sent takes it out again, leaving a total of 0.
        QCOMPARE(model()->rowCount(), 0);
        QVERIFY(f->log->requeue(id));
        QCOMPARE(names(), QStringList{"cv.doc"});
        QCOMPARE(w->lblStatus->text(), "共 1 条记录");
        f->log->recordEvent(f->key('A'), UploadEvent::Sent, {});
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(model()->totalRows(), 0);

        // A change to a row that is not loaded yet is found when it is fetched.
        w->cmbState->setCurrentText("全部");
        const int loaded = model()->rowCount();
        // The row with id 1 is changed straight in the store while it is not loaded. The loaded
        // count does not change, and once every page is fetched, the last row shows the new state.
        f->log->use([&](kv::history::HistoryStore& s) {
            s.setState(1, UploadState::Failed, "old row", f->clock);
        });
        QCOMPARE(model()->rowCount(), loaded);
        while (model()->canFetchMore({}))
            model()->fetchMore({});
        QCOMPARE(cell(model()->rowCount() - 1, UploadHistoryModel::State), "上传失败：old row");
    }

    void contextMenuActions() {
        const QString failedPath = f->file("failed.doc", "f");
        const QString queuedPath = f->file("queued.doc", "q");
        const auto failed = f->download(failedPath, f->key('F'));
        f->clock += 10;
        f->log->recordEvent(f->key('F'), UploadEvent::Failed, u"x");
        f->clock += 10;
        f->download(queuedPath, f->key('Q'));
        openWindow();
        // The queued download is 10 seconds newer, so it is listed first.
        QCOMPARE(names(), (QStringList{"queued.doc", "failed.doc"}));

        // A waiting upload cannot go again; its file and folder open.
        contextMenuOn(rowOf("queued.doc"));
        QVERIFY(!w->mmReupload->isEnabled());
        QVERIFY(!w->btnReupload->isEnabled());
        choose(w->mmOpenFile);
        choose(w->mmOpenFolder);
        // Opening a file passes its file URL, and opening its folder passes the folder's URL, in
        // that order.
        QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(queuedPath),
                                      QUrl::fromLocalFile(f->dir.path())}));

        // A failed one goes again, exactly through the queue's own way.
        contextMenuOn(rowOf("failed.doc"));
        // The right click makes the clicked row the selection that the actions work on.
        QCOMPARE(w->selectedIds(), QList<std::int64_t>{failed});
        choose(w->mmReupload);
        // Reupload goes through the fixture's requeue hook with the key, 32 letters F, and the
        // file path.
        QCOMPARE(f->requeued, (QList<QPair<QString, QString>>{{QString(32, 'F'), failedPath}}));
        QCOMPARE(cell(rowOf("failed.doc"), UploadHistoryModel::State), "等待上传");
        // The row is waiting again, so reupload is disabled once more.
        QVERIFY(!w->mmReupload->isEnabled()); // waiting again

        // Deleting takes the row, never the file.
        contextMenuOn(rowOf("failed.doc"));
        choose(w->mmRemove);
        QCOMPARE(names(), QStringList{"queued.doc"});
        QVERIFY(!f->hasRow(failed));
        // Removing takes the row from the model and the store, but the file stays on disk.
        QVERIFY(QFile::exists(failedPath));
        QCOMPARE(w->lblStatus->text(), "共 1 条记录");
    }

    void buttonsActOnTheSelection() {
        fill(3, UploadState::Failed);
        openWindow();
        // With nothing selected the remove button is disabled.
        QVERIFY(!w->btnRemove->isEnabled()); // nothing selected
        w->grdHistory->selectAll();
        QVERIFY(w->btnReupload->isEnabled());
        // One click requeues every selected row, 3 here, and each of them then shows the waiting
        // state.
        QTest::mouseClick(w->btnReupload, Qt::LeftButton);
        QCOMPARE(f->requeued.size(), 3);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(cell(r, UploadHistoryModel::State), "等待上传");
        w->grdHistory->selectAll();
        QTest::mouseClick(w->btnRemove, Qt::LeftButton);
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(w->lblStatus->text(), "共 0 条记录");
    }

    // 打开文件 and 打开所在文件夹 reach the desktop's opener (a stand-in xdg-open
    // here); where there is none, the user is told what to install.
    void openingReachesTheDesktopsOpener() {
        const QString path = f->file("简历 cv.doc", "c");
        f->download(path, f->key('O'));
        QTemporaryDir bin;
        const QByteArray savedPath = qgetenv("PATH");
        // No portal: the session bus of this test is switched off.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        // PATH points at an empty temporary folder, so no desktop opener is found. This window
        // keeps its default openUrl, so the status line reports the missing program along with the
        // native-form path.
        qputenv("PATH", bin.path().toUtf8());
        w = std::make_unique<TfrmUploadHistory>(f->log.get());
        w->showAndRaise();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        contextMenuOn(0);
        choose(w->mmOpenFile);
        QCOMPARE(w->lblStatus->text(),
                 "没有可以打开此文件的程序（请安装 xdg-utils）：" + QDir::toNativeSeparators(path));

        const QString log = bin.filePath("opened.txt");
        QFile script(bin.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script appends each argument it receives to opened.txt, one per line.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.toUtf8() + "'\n");
        script.close();
        // The script only runs once it is executable by its owner.
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        contextMenuOn(0);
        choose(w->mmOpenFile);
        contextMenuOn(0);
        choose(w->mmOpenFolder);
        // PATH is restored so that later tests run with the original search path.
        qputenv("PATH", savedPath);
        // The opener runs as its own process, so the log is polled for up to 10 seconds. Each
        // expected line is a fully encoded file URL, with the space and the non-ASCII name
        // percent-encoded.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(contentOf(log)).split('\n', Qt::SkipEmptyParts),
                                  (QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded),
                                               QUrl::fromLocalFile(f->dir.path()).toString(QUrl::FullyEncoded)}),
                                  10000);
    }

    // Run again at 200 % (ctest: upload_history_window_200): the window, its
    // frame included, lies on the screen's free area.
    void theWindowFitsTheScreen() {
        openWindow();
        const QRect free = w->screen()->availableGeometry();
        // frameGeometry includes the window frame. The failure message gives the frame's size and
        // position and the free area's size.
        QVERIFY2(free.contains(w->frameGeometry()),
                 qPrintable(QStringLiteral("frame %1x%2 at %3,%4 on %5x%6")
                                .arg(w->frameGeometry().width())
                                .arg(w->frameGeometry().height())
                                .arg(w->frameGeometry().x())
                                .arg(w->frameGeometry().y())
                                .arg(free.width())
                                .arg(free.height())));
    }

    // A screen reader names every control, and the keyboard reaches them all:
    // Tab leaves the table, Escape closes the window.
    void namedAndUsableByKeyboard() {
        f->download(f->file("a.doc", "a"), f->key('A'));
        openWindow();
        const auto name = [](QObject* o) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
            return a ? a->text(QAccessible::Name) : QString("<none>");
        };
        QCOMPARE(name(w.get()), QStringLiteral("上传记录"));
        // On Linux a combo box is named by its value and labelled by its
        // label, which screen readers read with it.
        QAccessibleInterface* state = QAccessible::queryAccessibleInterface(w->cmbState);
        QStringList labels;
        // The state combo box is checked through its label relation rather than its name.
        for (const auto& [label, relation] : state->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        QCOMPARE(labels, QStringList{"状态："});
        QCOMPARE(name(w->edtSearch), QStringLiteral("文件名"));
        QCOMPARE(name(w->grdHistory), QStringLiteral("上传记录"));
        // Every child widget of the search field, its clear button included, must be named.
        for (QWidget* clear : w->edtSearch->findChildren<QWidget*>())
            QCOMPARE(name(clear), QStringLiteral("清除"));

        w->grdHistory->setFocus();
        QTRY_VERIFY(w->grdHistory->hasFocus());
        // After Tab the table must no longer have focus, so Tab is not used up inside the table.
        QTest::keyClick(w->grdHistory, Qt::Key_Tab);
        QVERIFY2(!w->grdHistory->hasFocus(), "Tab stays in the table");
        // Escape goes to whichever widget now has focus and must still close the window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!w->isVisible());
    }

    void aMissingFileIsSaidAndNotOpened() {
        const QString path = f->file("gone.doc", "g");
        f->download(path, f->key('G'));
        // The file is removed after it was recorded, so the row points at a missing file.
        QVERIFY(QFile::remove(path));
        openWindow();
        contextMenuOn(0);
        choose(w->mmOpenFile);
        // Nothing reaches openUrl, and the status line names the missing path.
        QVERIFY(opened.isEmpty());
        QCOMPARE(w->lblStatus->text(), "文件不存在：" + path);
    }

    void openingTheWindowSeesTheFailures() {
        f->download(f->file("a.doc", "a"), f->key('A'));
        f->log->recordEvent(f->key('A'), UploadEvent::FileError, u"文件不存在或无法打开！");
        QCOMPARE(f->log->unseenFailures(), 1);
        openWindow();
        // Opening the window marks failures as seen, bringing the count to 0, and the failed row
        // then has no font set.
        QCOMPARE(f->log->unseenFailures(), 0);
        QVERIFY(!model()->index(0, 0).data(Qt::FontRole).isValid());
    }

    // The disk fills up while the window is open: the rows go, the window
    // says why, and the one alert has been given.
    void aHistorySwitchedOffEmptiesTheWindow() {
#ifdef _WIN32
        QSKIP("a full disk is made with a file-size limit, which Windows lacks");
#else
        // Three waiting rows are filled with keys 0 to 2.
        fill(3, UploadState::Queued);
        openWindow();
        QCOMPARE(model()->rowCount(), 3);
        {
            // The limit is the larger of the database and its "-wal" file, plus 64 KiB, and it is
            // held by a local object of this block.
            FileSizeLimit full(
                std::max(QFileInfo(f->dbPath()).size(), QFileInfo(f->dbPath() + "-wal").size()) +
                64 * 1024);
            const std::u16string longReason(16 * 1024, u'x');
            for (int i = 0; i < 200 && f->log->isOn(); ++i) {
                // The keys cycle through the three filled rows. For example, i = 4 gives key 1,
                // which is padded to 32 digits the same way fill pads it.
                const std::string key =
                    QStringLiteral("%1").arg(i % 3, 32, 10, QLatin1Char('0')).toStdString();
                // Sent and WaitingLogin news alternate, and each round also adds a download, so
                // writes keep coming until one fails.
                f->log->recordEvent(key, i % 2 ? UploadEvent::Sent : UploadEvent::WaitingLogin, {});
                f->log->recordDownload({key, f->dir.filePath("x.doc"), "s", "h", true});
            }
        }
        QVERIFY2(!f->log->isOn(), "no write ever failed");
        // When the history switches off, the open window empties its rows and its status line
        // starts with the unavailable text.
        QCOMPARE(model()->rowCount(), 0);
        QVERIFY2(w->lblStatus->text().startsWith("上传记录不可用："),
                 qPrintable(w->lblStatus->text()));
        QCOMPARE(f->alerts.size(), 1);
        // Changing the filter after switching off still shows no rows.
        w->cmbState->setCurrentText("上传成功"); // still nothing to show, nothing thrown
        QCOMPARE(model()->rowCount(), 0);
#endif
    }
};

// QTEST_MAIN supplies main, which creates the Qt application and runs these window tests.
QTEST_MAIN(UploadHistoryWindowTest)
#include "upload_history_window_test.moc"
