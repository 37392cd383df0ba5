// The resume inbox on the road of a resume, with the real engine and the
// stand-in servers: every download gets its row, each tick moves it, the
// window opened from the menu follows it, 重新上传 sends a file again, and a
// history that cannot be used never stops an upload.
#include "client/browser/save_dialog.h"
#include "client/browser/tchromium.h"
#include "client/history/upload_state.h"
#include "client/settings/settings_file.h"
#include "client/ui/tfrm_main.h"
#include "client/history/window/tfrm_upload_history.h"
#include "client/ui/tips_alert.h"
#include "client/history/window/upload_history_log.h"
#include "client/history/window/upload_history_model.h"
#include "client/upload/uploader.h"
#include "tests/gui/capture/resume_road.h"
#include "tests/support/standin_requests.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using kv::history::UploadState;
using kv::test::requestsTo;
using kv::test::StandinServer;

using namespace kv::test::road;

// Runs the whole client, TfrmMain, against one StandinServer per run and a fresh working folder
// per test. Downloads go through a browser tab, and uploads are advanced by the road helpers'
// ticks. The history is read back through uploadHistory->use and through the opened window's
// model.
class InboxRoadTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StandinServer> server;
    // Created in init() and made the current directory, so setting.ini and upload_history.db land
    // in it. Deleted in cleanup() only after the directory is restored.
    std::unique_ptr<QTemporaryDir> work;
    // Reset in cleanup() before the folder goes, and by aRestartKeepsTheRowsAndTheQueue to end the
    // client mid-test.
    std::unique_ptr<TfrmMain> w;
    // The directory before any test. cleanup() returns to it so the temporary folder is not
    // current when it is removed.
    QString home;
    // Filled by the wrapper startClient() installs and cleared in cleanup().
    QStringList historyAlerts; // what the history told the user, however long ago

    QString url(const QString& path) const {
        return QString::fromStdString(server->url(path.toStdString()));
    }

    // setting.ini is written only when missing, so a file a test prepared, or one kept across a
    // restart, is used as it is. extraSettings is appended verbatim and must bring its own line
    // ends.
    void startClient(const QByteArray& extraSettings = {}) {
        QFile ini(work->filePath("setting.ini"));
        if (!ini.exists()) {
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[server]\r\nhost=" + url("/login").toUtf8() + "\r\n" + extraSettings);
            ini.close();
        }
        w = std::make_unique<TfrmMain>();
        // The client's own alert is kept and called after recording, so every alert is both
        // counted here and shown as usual.
        auto shown = w->uploadHistory->alert;
        w->uploadHistory->alert = [this, shown](const QString& text) {
            historyAlerts << text;
            shown(text);
        };
        w->FormShow();
        w->show();
        // Waits until the browser is on /login and has a title, so the client is ready before the
        // test goes on.
        QTRY_VERIFY_WITH_TIMEOUT(
            w->chrmZx->url().path() == "/login" && !w->chrmZx->title().isEmpty(), kWait);
        w->uploader().setFrameWait(300);
    }

    void logIn() { kv::test::road::logIn(*w); }

    // Opens the stand-in job site in a tab of that Tag and downloads from
    // `address` (a path of the site), saving where the save dialog is answered.
    QString download(int tag, const QString& address, const QString& saveAs) {
        TabSheet* site =
            w->openBrowserTab("TabSite", "人才网（自动上传）", tag, url("/jobs/"), TabKind::Site);
        TChromium* view = site->browserViews().value(0);
        // Returns an empty path when the site page does not reach its title within kWait. Callers
        // then compare against that empty path.
        if (!QTest::qWaitFor([&] { return view->title() == "人才网"; }, kWait))
            return {};
        const QString path = work->filePath(saveAs);
        // Set before the script navigates, so the answer is in place when the download asks where
        // to save.
        kv::browser::SaveDialog::setNextAnswer(path);
        // The script only starts the download. Callers wait with QTRY for its effects.
        view->runScript(QStringLiteral("location.href = '%1';").arg(address), nullptr);
        return path;
    }

    void tick() { kv::test::road::tick(*w); }
    void tickWhileSent(const std::string& key) { kv::test::road::tickWhileSent(*w, key); }

    // The newest rows of the history.
    std::vector<kv::history::HistoryRow> rows() {
        std::vector<kv::history::HistoryRow> list;
        // The front of the page is the newest row, which newest() relies on.
        w->uploadHistory->use(
            [&](kv::history::HistoryStore& store) { list = store.page({}, 0, 50); });
        return list;
    }
    kv::history::HistoryRow newest() {
        const auto list = rows();
        // An empty history yields a default-constructed row rather than failing.
        return list.empty() ? kv::history::HistoryRow{} : list.front();
    }
    UploadState stateOfNewest() { return newest().state; }
    std::optional<kv::history::HistoryRow> rowById(std::int64_t id) {
        std::optional<kv::history::HistoryRow> found;
        // nullopt when no row has that id.
        w->uploadHistory->use([&](kv::history::HistoryStore& store) { found = store.row(id); });
        return found;
    }

    TfrmUploadHistory* openInbox() {
        // Triggering the action is what a click on the menu entry does.
        w->mmUploadHistory->trigger();
        TfrmUploadHistory* inbox = w->frmUploadHistory();
        if (inbox)
            (void)QTest::qWaitForWindowExposed(inbox);
        return inbox;
    }

private slots:
    void initTestCase() {
        // One server for the whole run. init() resets it before each test.
        server = std::make_unique<StandinServer>();
        home = QDir::currentPath();
    }

    void init() {
        server->reset();
        work = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(work->path());
    }

    void cleanup() {
        // The client goes first, while its folder still exists and is current; the folder goes
        // last, after the directory is restored.
        w.reset();
        dropAlerts();
        historyAlerts.clear();
        QDir::setCurrent(home);
        work.reset();
    }

    void theMenuHasTheInboxAfterTheSitesList() {
        startClient();
        QStringList titles;
        for (QAction* item : w->mmZx->actions())
            titles << item->text();
        // 上传记录 must come right after 人才网站列表 in the menu.
        QCOMPARE(titles, (QStringList{"猎头系统设置", "人才网站设置", "人才网站列表", "上传记录"}));
        TfrmUploadHistory* inbox = openInbox();
        QVERIFY(inbox);
        QVERIFY(inbox->isVisible());
        QVERIFY(!inbox->isModal());
        // The history file lives in the working folder.
        QVERIFY(QFile::exists(work->filePath("upload_history.db")));
    }

    // 等待上传 → 已发送 → 上传成功, seen live in the open window; the alerts
    // and the queue are those of every upload.
    void aResumeGoesThroughItsStates() {
        startClient();
        logIn();
        // Opened before the download, so the states below are seen arriving live in the model.
        TfrmUploadHistory* inbox = openInbox();
        QVERIFY(inbox);
        // A name with a space and an upper-case extension still counts as a resume to upload.
        const QString path =
            download(TfrmMain::kTagAutoUpload, "/jobs/file/CV.DOCX", "简历 CV.DOCX");
        QTRY_COMPARE_WITH_TIMEOUT(alertTexts(), QStringList{"S:正在上传简历：" + path}, kWait);
        const std::string key = queueKeys().at(0);
        auto row = newest();
        QCOMPARE(row.state, UploadState::Queued);
        QCOMPARE(row.key, key);
        QCOMPARE(QString::fromStdString(row.filePath), path);
        QCOMPARE(QString::fromStdString(row.siteCaption), "人才网");
        QCOMPARE(QString::fromStdString(row.siteHost), "127.0.0.1");
        // The size is known when the row is made. The hash arrives later, hence the wait below.
        QCOMPARE(row.sizeBytes, std::optional<std::int64_t>(QFileInfo(path).size()));
        QTRY_VERIFY_WITH_TIMEOUT(!newest().sha256.empty(), kWait);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(newest().sha256,
                 QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                     .toHex()
                     .toStdString());
        UploadHistoryModel* model = inbox->model();
        QCOMPARE(model->index(0, UploadHistoryModel::State).data().toString(), "等待上传");

        // The first tick sends the resume. tickWhileSent then waits for the server's success.
        tick();
        QCOMPARE(stateOfNewest(), UploadState::Sent);
        QCOMPARE(model->index(0, UploadHistoryModel::State).data().toString(), "已发送");
        tickWhileSent(key);
        QCOMPARE(stateOfNewest(), UploadState::Succeeded);
        QCOMPARE(model->index(0, UploadHistoryModel::State).data().toString(), "上传成功");
        // The following tick reports success and empties the queue. The row stays Succeeded and no
        // second row appears.
        tick(); // reports, as before
        QTRY_VERIFY_WITH_TIMEOUT(alertTexts().contains("S:" + path + " 上传成功！"), kWait);
        QVERIFY(queueKeys().empty());
        QCOMPARE(stateOfNewest(), UploadState::Succeeded);
        QCOMPARE(rows().size(), 1u);
        QCOMPARE(w->mmUploadHistory->text(), "上传记录");
    }

    // A refusal keeps the server's message and counts in the menu title until
    // the window is opened; 重新上传 then sends the file again.
    void aRefusedResumeGoesAgainFromTheInbox() {
        // These switches make the server refuse the upload with that message.
        server->setSwitch("recruit_upload_status", "0");
        server->setSwitch("recruit_upload_message", "简历已存在");
        startClient();
        logIn();
        const QString path = download(TfrmMain::kTagAutoUpload, "/jobs/file/cv.doc", "cv.doc");
        QTRY_COMPARE_WITH_TIMEOUT(queueKeys().size(), 1u, kWait);
        const std::string key = queueKeys()[0];
        tick();
        tickWhileSent(key);
        QCOMPARE(stateOfNewest(), UploadState::Failed);
        QCOMPARE(newest().message, std::string("简历已存在"));
        // A failure adds its count to the menu title.
        QCOMPARE(w->mmUploadHistory->text(), "上传记录 (1)");
        // The next tick reports the error, drops the key from the queue and stops the timer.
        tick();
        QTRY_VERIFY_WITH_TIMEOUT(
            alertTexts().contains("E:上传简历：" + path + "出错！\n简历已存在"), kWait);
        QVERIFY(queueKeys().empty());
        QVERIFY(!w->timerUpload->isActive());

        TfrmUploadHistory* inbox = openInbox();
        QVERIFY(inbox);
        // Opening the window clears the count from the title.
        QCOMPARE(w->mmUploadHistory->text(), "上传记录");
        QCOMPARE(inbox->model()->index(0, UploadHistoryModel::State).data().toString(),
                 "上传失败：简历已存在");

        server->setSwitch("recruit_upload_status", "1");
        server->setSwitch("recruit_upload_message", "ok");
        dropAlerts();
        const QRect rect = inbox->grdHistory->visualRect(inbox->model()->index(0, 0));
        // The context menu is opened at the row's centre, as a right click there would do.
        inbox->grdHistoryContextPopup(rect.center());
        QVERIFY(inbox->mmReupload->isEnabled());
        inbox->mmReupload->trigger();
        // The popup menu is hidden by hand, since the action was triggered directly rather than
        // chosen in the menu.
        inbox->mmRow->hide();
        // Queued as a new download of the file would be.
        QCOMPARE(queueKeys(), std::vector<std::string>{key});
        // The queue line in the settings file maps the same key to the file's path again.
        QCOMPARE(QString::fromStdString(kv::settings::readValue(kIni, kQueue, key, "")), path);
        QVERIFY(w->uploads().uploadMap().find(key));
        QCOMPARE(w->uploads().uploadMap().find(key)->Status, kv::kNotStarted);
        QVERIFY(w->timerUpload->isActive());
        QCOMPARE(alertTexts(), QStringList{"S:正在上传简历：" + path});
        QCOMPARE(stateOfNewest(), UploadState::Queued);
        // The second request to uploadsave2 is this resend.
        QCOMPARE(rows().size(), 1u); // the same row, on its road again

        tick();
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(*server, "/resume/uploadsave2").size(), 2, kWait);
        tickWhileSent(key);
        QCOMPARE(stateOfNewest(), UploadState::Succeeded);
        tick();
        QTRY_VERIFY_WITH_TIMEOUT(alertTexts().contains("S:" + path + " 上传成功！"), kWait);
        QVERIFY(queueKeys().empty());
    }

    void notLoggedInWaitsForTheLogin() {
        startClient();
        download(TfrmMain::kTagAutoUpload, "/jobs/file/resume.pdf", "resume.pdf");
        QTRY_COMPARE_WITH_TIMEOUT(queueKeys().size(), 1u, kWait);
        tick();
        // Without a login the first tick moves the row to WaitingLogin.
        QCOMPARE(stateOfNewest(), UploadState::WaitingLogin);
        const auto waitingSince = newest().changedAt;
        // A second tick while still logged out leaves changedAt as it was, and the login alert
        // appears once in all.
        tick();
        QCOMPARE(alertTexts().count("E:不能自动上传，请先登录！"), 1);
        QCOMPARE(newest().changedAt, waitingSince);
        logIn();
        // After logging in, one tick sends the resume.
        tick();
        QCOMPARE(stateOfNewest(), UploadState::Sent);
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("/resume/uploadsave2"), 1, kWait);
    }

    // A picture is not uploaded: it gets its own alert and a DownloadOnly row, with nothing queued
    // and the timer off. Ticks leave the row alone.
    void otherDownloadsAreOnlyRecorded() {
        startClient();
        const QString path =
            download(TfrmMain::kTagAutoUpload, "/jobs/file/photo.jpg", "photo.jpg");
        QTRY_COMPARE_WITH_TIMEOUT(alertTexts(), QStringList{"S:文件下载完毕！" + path}, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 1u, kWait);
        QCOMPARE(stateOfNewest(), UploadState::DownloadOnly);
        QCOMPARE(QString::fromStdString(newest().filePath), path);
        QVERIFY(queueKeys().empty());
        QVERIFY(w->uploads().uploadMap().empty());
        QVERIFY(!w->timerUpload->isActive());
        tick();
        QCOMPARE(stateOfNewest(), UploadState::DownloadOnly);
    }

    // The same content under another address: marked, and uploaded all the same.
    void aRepeatedContentIsMarked() {
        startClient();
        logIn();
        download(TfrmMain::kTagAutoUpload, "/jobs/file/cv.doc", "cv.doc");
        QTRY_COMPARE_WITH_TIMEOUT(queueKeys().size(), 1u, kWait);
        const std::string first = queueKeys()[0];
        tick();
        tickWhileSent(first);
        tick();
        QCOMPARE(stateOfNewest(), UploadState::Succeeded);
        const auto uploadedAt = newest().changedAt;
        QVERIFY(!newest().sha256.empty());

        // The same bytes under another address get a new key. Once hashed, the new row points back
        // to the first upload's success time.
        download(TfrmMain::kTagAutoUpload, "/jobs/file/cv.doc?n=2", "cv (2).doc");
        QTRY_COMPARE_WITH_TIMEOUT(queueKeys().size(), 1u, kWait);
        QVERIFY(queueKeys()[0] != first);
        QTRY_VERIFY_WITH_TIMEOUT(!newest().sha256.empty(), kWait);
        QCOMPARE(newest().previousSuccessAt, std::optional<std::int64_t>(uploadedAt));
        TfrmUploadHistory* inbox = openInbox();
        QVERIFY(inbox);
        const QModelIndex mark = inbox->model()->index(0, UploadHistoryModel::Duplicate);
        // The window shows the earlier upload's date. Its tooltip holds the full time from
        // timeText.
        QCOMPARE(mark.data().toString(),
                 "此前已上传（" + QDateTime::fromSecsSinceEpoch(uploadedAt).toString("yyyy-MM-dd") +
                     "）");
        QVERIFY(mark.data(Qt::ToolTipRole)
                    .toString()
                    .contains(UploadHistoryModel::timeText(uploadedAt)));
        // Being marked does not stop the upload: a second uploadsave2 request follows.
        tick();
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(*server, "/resume/uploadsave2").size(), 2, kWait);
    }

    // The client ends with a resume waiting; the next start shows its row
    // waiting again, queue and timer as before, and a queue line the history
    // never saw gets a row of its own.
    void aRestartKeepsTheRowsAndTheQueue() {
        startClient();
        const QString path = download(TfrmMain::kTagAutoUpload, "/jobs/file/CV.DOCX", "CV.DOCX");
        QTRY_COMPARE_WITH_TIMEOUT(queueKeys().size(), 1u, kWait);
        tick();
        QCOMPARE(stateOfNewest(), UploadState::WaitingLogin);
        const auto id = newest().id;
        // Ends the client with the row in WaitingLogin and its key in the queue.
        w.reset();

        // A queue line written straight into the settings file, under a key the history has never
        // seen.
        kv::settings::writeValue(kIni, kQueue, "0123456789ABCDEF0123456789ABCDEF",
                                 "/tmp/resume-b.doc");
        startClient();
        const auto list = rows();
        // The unknown queue line gets a new row, which is the newest. The earlier row is back in
        // Queued under its old id.
        QCOMPARE(list.size(), 2u);
        QCOMPARE(QString::fromStdString(list[0].filePath), "/tmp/resume-b.doc");
        QCOMPARE(list[0].state, UploadState::Queued);
        QCOMPARE(list[1].id, id);
        QCOMPARE(list[1].state, UploadState::Queued);
        QCOMPARE(QString::fromStdString(list[1].filePath), path);
        QCOMPARE(w->uploads().uploadMap().size(), 2u);
        QVERIFY(w->timerUpload->isActive());
        logIn();
        tick();
        // After login the first tick moves the old row on to Sent.
        QCOMPARE(rowById(id)->state, UploadState::Sent);
    }

    void aHistoryThatCannotBeWrittenStopsNoUpload_data() {
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QString>("alert");
        QTest::newRow("a folder in its place") << false << "E:上传记录无法使用，本次运行不再记录：";
        QTest::newRow("damaged") << true << "E:上传记录文件已损坏";
    }

    void aHistoryThatCannotBeWrittenStopsNoUpload() {
        QFETCH(bool, damaged);
        QFETCH(QString, alert);
        // Either bytes that are no database, or a folder where the file should be.
        if (damaged) {
            QFile file(work->filePath("upload_history.db"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a database at all");
        } else {
            QVERIFY(QDir(work->path()).mkdir("upload_history.db"));
        }
        startClient();
        // One alert in the error style, shown as every alert is.
        QCOMPARE(historyAlerts.size(), 1);
        // "E:" is prepended because the recorded text lacks the style prefix. Only the start is
        // compared, since a reason follows it.
        QVERIFY2(("E:" + historyAlerts[0]).startsWith(alert), qPrintable(historyAlerts[0]));
        QCOMPARE(alertTexts(), QStringList{"E:" + historyAlerts[0]});
        logIn();
        const QString path = download(TfrmMain::kTagAutoUpload, "/jobs/file/cv.doc", "cv.doc");
        QTRY_VERIFY_WITH_TIMEOUT(alertTexts().contains("S:正在上传简历：" + path), kWait);
        const std::string key = queueKeys().at(0);
        tick();
        tickWhileSent(key);
        tick();
        QTRY_VERIFY_WITH_TIMEOUT(alertTexts().contains("S:" + path + " 上传成功！"), kWait);
        // The upload went through exactly once, and no further history alerts came.
        QCOMPARE(requestsTo(*server, "/resume/uploadsave2").size(), 1);
        QCOMPARE(historyAlerts.size(), 1);
        TfrmUploadHistory* inbox = openInbox();
        QVERIFY(inbox);
        // A damaged file still leaves a history that recorded this upload. A folder in its place
        // leaves the window empty, with the reason in the status line.
        if (damaged) {
            QCOMPARE(rows().size(), 1u);
            QCOMPARE(stateOfNewest(), UploadState::Succeeded);
        } else {
            QCOMPARE(inbox->model()->rowCount(), 0);
            QVERIFY(inbox->lblStatus->text().startsWith("上传记录不可用："));
        }
    }
};

// Runs the private slots in declaration order, calling init() and cleanup() around each test.
QTEST_MAIN(InboxRoadTest)
#include "inbox_road_test.moc"
