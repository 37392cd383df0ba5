// The inbox's recorder without the engine: the uploader's news moving the one
// waiting row, requeues, hashes and the duplicate mark, queue lines restored
// after a restart, and a history that cannot be used (one alert, then silence).
#include "client/history/upload_state.h"
#include "client/history/window/upload_history_model.h"
#include "tests/gui/history/history_log_fixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using kv::UploadEvent;
using kv::history::UploadState;

// Declaring both enums as metatypes lets QTest data columns hold them and lets QFETCH read them
// back.
Q_DECLARE_METATYPE(UploadEvent)
Q_DECLARE_METATYPE(UploadState)

namespace {

// QFileInfo reports 0 for a path that does not exist, so a missing "-wal" file adds nothing to the
// std::max below.
qint64 fileSize(const QString& path) {
    return QFileInfo(path).size();
}

} // namespace

// init builds a fresh fixture and cleanup destroys it, so no rows, clock, alerts or requeue
// records carry from one slot to the next. Within a slot, calling f->start() again plays the next
// run over the same folder.
class UploadHistoryLogTest : public QObject {
    Q_OBJECT
    std::unique_ptr<HistoryLogFixture> f;

    // Shorthand for the fixture's lookup of a history row by its id.
    kv::history::HistoryRow row(std::int64_t id) { return f->row(id); }
    // The fixture clock moves 10 seconds before each recorded event, so every event gets its own
    // time and a test can compare changedAt with f->clock directly. For example, a clock at 1000
    // records the event at 1010.
    void event(const std::string& key, UploadEvent what, const std::u16string& message = {}) {
        f->clock += 10;
        f->log->recordEvent(key, what, message);
    }

private slots:
    void init() { f = std::make_unique<HistoryLogFixture>(); }
    void cleanup() { f.reset(); }

    // Each row gives the event, the message sent with it, the state the row must reach and the
    // message it must keep. The "ok" row shows that a success drops its message, while Failed and
    // FileError store theirs unchanged.
    void eventsMoveTheWaitingRow_data() {
        QTest::addColumn<UploadEvent>("event");
        QTest::addColumn<QString>("message");
        QTest::addColumn<UploadState>("state");
        QTest::addColumn<QString>("stored");
        QTest::newRow("no login") << UploadEvent::WaitingLogin << "" << UploadState::WaitingLogin
                                  << "";
        QTest::newRow("sent") << UploadEvent::Sent << "" << UploadState::Sent << "";
        QTest::newRow("success keeps no message")
            << UploadEvent::Succeeded << "ok" << UploadState::Succeeded << "";
        QTest::newRow("refused with the server's message")
            << UploadEvent::Failed << "简历已存在" << UploadState::Failed << "简历已存在";
        QTest::newRow("file error") << UploadEvent::FileError << "文件不存在或无法打开！"
                                    << UploadState::FileUnreadable << "文件不存在或无法打开！";
    }

    // Two rows wait, for keys A and B, and only A gets the news. This checks that news is matched
    // to a row by key and that B is left Queued.
    void eventsMoveTheWaitingRow() {
        QFETCH(UploadEvent, event);
        QFETCH(QString, message);
        QFETCH(UploadState, state);
        QFETCH(QString, stored);
        f->start();
        const auto id = f->download(f->file("cv.doc", "resume"), f->key('A'));
        const auto other = f->download(f->file("b.doc", "other"), f->key('B'));
        QCOMPARE(row(id).state, UploadState::Queued);
        this->event(f->key('A'), event, message.toStdU16String());
        const auto moved = row(id);
        QCOMPARE(moved.state, state);
        QCOMPARE(QString::fromStdString(moved.message), stored);
        // changedAt equals the clock as it stood after event() added its 10 seconds.
        QCOMPARE(moved.changedAt, f->clock);
        QCOMPARE(row(other).state, UploadState::Queued); // another key's row stays
        QVERIFY(f->alerts.isEmpty());
    }

    // Repeated WaitingLogin news must not move changedAt. The two extra events add 20 seconds to
    // the clock, yet the row keeps the time of the first wait. A later Sent still moves the row as
    // usual.
    void aWaitKeepsTheTimeItBegan() {
        f->start();
        const auto id = f->download(f->file("cv.doc", "resume"), f->key('A'));
        event(f->key('A'), UploadEvent::WaitingLogin);
        const auto began = f->clock;
        event(f->key('A'), UploadEvent::WaitingLogin);
        event(f->key('A'), UploadEvent::WaitingLogin);
        QCOMPARE(row(id).changedAt, began);
        event(f->key('A'), UploadEvent::Sent);
        QCOMPARE(row(id).state, UploadState::Sent);
    }

    // Only the row that waits for the key moves: not an ended one, not one of
    // another key, and a waiting row the user deleted is not brought back.
    void newsForNoWaitingRowChangesNothing() {
        f->start();
        const auto done = f->download(f->file("a.doc", "a"), f->key('A'));
        event(f->key('A'), UploadEvent::Sent);
        event(f->key('A'), UploadEvent::Succeeded);
        // A copy is taken before the late answer, so the check below shows that changedAt did not
        // move either.
        const auto settled = row(done);
        event(f->key('A'), UploadEvent::Failed, u"late answer");
        QCOMPARE(row(done).state, UploadState::Succeeded);
        QCOMPARE(row(done).changedAt, settled.changedAt);

        // A second row for the same key is deleted before any news comes. The Sent must then
        // neither recreate it nor reach the older, ended row of key A.
        const auto again = f->download(f->file("a2.doc", "a2"), f->key('A'));
        QVERIFY(f->log->removeRow(again));
        event(f->key('A'), UploadEvent::Sent);
        QVERIFY(!f->hasRow(again));
        QCOMPARE(row(done).state, UploadState::Succeeded);

        // Key Z has no row at all, so a failure for it counts nothing and raises no alert.
        event(f->key('Z'), UploadEvent::Failed, u"nobody");
        QCOMPARE(f->log->unseenFailures(), 0);
        QVERIFY(f->alerts.isEmpty());
    }

    void failuresCountUntilSeenAndAcrossRestarts() {
        f->start();
        // The spy is attached before any event, so it sees every change of the unseen count from
        // here on.
        QSignalSpy counts(f->log.get(), &UploadHistoryLog::unseenFailuresChanged);
        f->download(f->file("a.doc", "a"), f->key('A'));
        f->download(f->file("b.doc", "b"), f->key('B'));
        f->download(f->file("c.doc", "c"), f->key('C'));
        event(f->key('A'), UploadEvent::Failed, u"x");
        event(f->key('B'), UploadEvent::FileError, u"文件不存在或无法打开！");
        event(f->key('C'), UploadEvent::Succeeded);
        // Failed and FileError each add one to the count and Succeeded adds none, so the signal
        // fires twice and last carries 2.
        QCOMPARE(counts.size(), 2);
        QCOMPARE(counts.last().at(0).toLongLong(), 2);
        QCOMPARE(f->log->unseenFailures(), 2);

        // After the restart the count comes back from the stored rows. open() emits it once with
        // 2, and markFailuresSeen then emits 0.
        f->start(); // the next run
        QSignalSpy restored(f->log.get(), &UploadHistoryLog::unseenFailuresChanged);
        QVERIFY(f->log->open());
        QCOMPARE(f->log->unseenFailures(), 2);
        QCOMPARE(restored.size(), 1);
        f->log->markFailuresSeen();
        QCOMPARE(f->log->unseenFailures(), 0);
        QCOMPARE(restored.last().at(0).toLongLong(), 0);
    }

    // An ended upload goes again at once; one stuck on its way (its answer
    // lost with the page's frame, or waiting for a login on another address)
    // once it has stood still for two minutes.
    void anEndedOrStuckUploadGoesAgain_data() {
        // Each int is cast back to UploadEvent and replayed in order on the single row; an empty
        // list leaves the row Queued.
        QTest::addColumn<QList<int>>("events"); // UploadEvent values, in order
        QTest::addColumn<int>("wait");          // seconds since the last step
        QTest::addColumn<bool>("queued");
        using E = UploadEvent;
        // Ended rows go again whatever the wait, and a Queued row never does, even after an hour.
        // Sent and WaitingLogin go again only once the wait reaches 120 seconds: 119 gives false
        // and 120 gives true.
        QTest::newRow("succeeded") << QList<int>{int(E::Sent), int(E::Succeeded)} << 100 << true;
        QTest::newRow("refused") << QList<int>{int(E::Sent), int(E::Failed)} << 100 << true;
        QTest::newRow("file error") << QList<int>{int(E::FileError)} << 100 << true;
        QTest::newRow("file changed") << QList<int>{int(E::FileChanged)} << 100 << true;
        QTest::newRow("queued") << QList<int>{} << 100 << false;
        QTest::newRow("queued long") << QList<int>{} << 3600 << false;
        QTest::newRow("waiting for login") << QList<int>{int(E::WaitingLogin)} << 100 << false;
        QTest::newRow("sent") << QList<int>{int(E::Sent)} << 100 << false;
        QTest::newRow("sent, almost stuck") << QList<int>{int(E::Sent)} << 119 << false;
        QTest::newRow("sent, stuck") << QList<int>{int(E::Sent)} << 120 << true;
        QTest::newRow("waiting for login, stuck") << QList<int>{int(E::WaitingLogin)} << 120 << true;
    }

    void anEndedOrStuckUploadGoesAgain() {
        QFETCH(QList<int>, events);
        QFETCH(int, wait);
        QFETCH(bool, queued);
        f->start();
        const QString path = f->file("cv.doc", "resume");
        const auto id = f->download(path, f->key('A'));
        for (int e : events)
            event(f->key('A'), UploadEvent(e), u"why");
        // The snapshot is taken before the clock moves, so canRequeue judges the old row against
        // the new time, the same way requeue(id) must.
        const auto before = row(id);
        f->clock += wait;
        QCOMPARE(f->log->canRequeue(before), queued);
        QCOMPARE(f->log->requeue(id), queued);
        if (queued) {
            // The uploader receives the key and the file path; f->key('A') is expected to arrive
            // as 32 letters A.
            QCOMPARE(f->requeued, (QList<QPair<QString, QString>>{{QString(32, 'A'), path}}));
            QCOMPARE(row(id).state, UploadState::Queued);
            // A requeue clears the stored message and stamps changedAt with the current clock,
            // which is wait seconds after the last step.
            QCOMPARE(row(id).message, std::string());
            QCOMPARE(row(id).changedAt, f->clock);
            // Its news reach it again.
            event(f->key('A'), UploadEvent::Sent);
            QCOMPARE(row(id).state, UploadState::Sent);
        } else {
            // When requeueing is refused, nothing reaches the uploader and the row keeps both its
            // state and its time.
            QVERIFY(f->requeued.isEmpty());
            QCOMPARE(row(id).state, before.state);
            QCOMPARE(row(id).changedAt, before.changedAt);
        }
    }

    // What the uploader compares a file with before it sends it.
    void theCaptureIsKnownOnceHashed() {
        f->start();
        const QString path = f->file("cv.doc", "captured");
        f->log->recordDownload({f->key('A'), path, "site", "host", true});
        // The hash is computed on the event loop, so right after recordDownload no capture is
        // known until waitForHashes returns.
        QVERIFY(!f->log->capturedSha256(f->key('A'))); // still being hashed
        QVERIFY(f->waitForHashes());
        QCOMPARE(f->log->capturedSha256(f->key('A')), HistoryLogFixture::sha256("captured"));
        // Key B has no row, so it has no capture.
        QVERIFY(!f->log->capturedSha256(f->key('B')));
        event(f->key('A'), UploadEvent::Sent);
        event(f->key('A'), UploadEvent::Succeeded);
        // After Succeeded the row no longer waits, so its capture is not reported any more.
        QVERIFY(!f->log->capturedSha256(f->key('A'))); // no longer on its way

        // Sent again as it is now: its new content becomes the capture.
        f->file("cv.doc", "edited since");
        std::int64_t id = 0;
        // use() hands the store to the callable, and latestByKey picks the newest row of key A,
        // which is the succeeded one.
        f->log->use([&](kv::history::HistoryStore& s) { id = s.latestByKey(f->key('A'))->id; });
        // The file now holds new content, so the requeue must hash it again. The old capture is
        // not reported while that runs, and the new one matches the edited bytes.
        QVERIFY(f->log->requeue(id));
        QVERIFY(!f->log->capturedSha256(f->key('A')));
        QVERIFY(f->waitForHashes());
        QCOMPARE(f->log->capturedSha256(f->key('A')), HistoryLogFixture::sha256("edited since"));
    }

    void aFailedQueuingLeavesTheRowAsItWas() {
        f->start();
        const auto id = f->download(f->file("cv.doc", "resume"), f->key('A'));
        event(f->key('A'), UploadEvent::Failed, u"x");
        // With the uploader set to refuse, requeue is still attempted once, as the single entry in
        // requeued shows. It returns false and the row stays Failed.
        f->requeueSucceeds = false;
        QVERIFY(!f->log->requeue(id));
        QCOMPARE(f->requeued.size(), 1);
        QCOMPARE(row(id).state, UploadState::Failed);
    }

    void contentIsHashedAndRepeatsAreMarked() {
        f->start();
        const QByteArray content = "the same resume, twice";
        const QString first = f->file("cv.doc", content);
        f->log->recordDownload({f->key('A'), first, "site", "host", true});
        // The hash arrives later, through the event loop.
        QCOMPARE(f->log->hashesRunning(), 1);
        std::int64_t id = 0;
        // An unfiltered page of one row from offset 0 holds the only row recorded so far.
        f->log->use([&](kv::history::HistoryStore& s) { id = s.page({}, 0, 1).at(0).id; });
        QVERIFY(row(id).sha256.empty());
        QVERIFY(f->waitForHashes());
        QCOMPARE(row(id).sha256, HistoryLogFixture::sha256(content));

        event(f->key('A'), UploadEvent::Sent);
        event(f->key('A'), UploadEvent::Succeeded);
        const auto uploadedAt = f->clock;
        // An hour passes after the success, so the date in the duplicate text comes from
        // uploadedAt and not from the repeat's own download time.
        f->clock += 3600;
        const auto repeat = f->download(f->file("copy of cv.doc", content), f->key('B'));
        const auto fresh = f->download(f->file("other.doc", "another resume"), f->key('C'));
        // Matching is by content: "copy of cv.doc" and "cv.pdf" hold the same bytes under other
        // names, while other.doc holds different bytes. The last call passes false, yet this row
        // gets the same duplicate text as the repeat.
        const auto announced = f->download(f->file("cv.pdf", content), f->key('D'), false);
        QCOMPARE(row(repeat).previousSuccessAt, std::optional<std::int64_t>(uploadedAt));
        // The text embeds uploadedAt formatted as yyyy-MM-dd.
        QCOMPARE(UploadHistoryModel::duplicateText(row(repeat)),
                 "此前已上传（" + QDateTime::fromSecsSinceEpoch(uploadedAt).toString("yyyy-MM-dd") +
                     "）");
        QCOMPARE(UploadHistoryModel::duplicateText(row(announced)),
                 UploadHistoryModel::duplicateText(row(repeat)));
        QVERIFY(!row(fresh).previousSuccessAt);
        QCOMPARE(UploadHistoryModel::duplicateText(row(id)),
                 QString()); // the first one is no repeat

        // The repeat goes ahead as any upload; once it succeeds too, only the
        // later of the two is a repeat.
        event(f->key('B'), UploadEvent::Sent);
        event(f->key('B'), UploadEvent::Succeeded);
        QCOMPARE(row(repeat).state, UploadState::Succeeded);
        QVERIFY(!UploadHistoryModel::duplicateText(row(repeat)).isEmpty());
        QCOMPARE(UploadHistoryModel::duplicateText(row(id)), QString());
    }

    void aFileThatCannotBeReadStaysWithoutHash() {
        f->start();
        const QString gone = f->dir.filePath("gone.doc");
        // No file exists at this path. The hash job still finishes, leaving no hash and no size,
        // raising no alert and keeping the history on.
        f->log->recordDownload({f->key('A'), gone, "site", "host", true});
        QVERIFY(f->waitForHashes());
        std::int64_t id = 0;
        f->log->use([&](kv::history::HistoryStore& s) { id = s.page({}, 0, 1).at(0).id; });
        QVERIFY(row(id).sha256.empty());
        QVERIFY(!row(id).sizeBytes);
        QVERIFY(f->alerts.isEmpty());
        QVERIFY(f->log->isOn());
    }

    void queueLinesOfAnEarlierRunComeBackAsQueued() {
        f->start();
        const QString path = f->file("cv.doc", "resume");
        // This row reaches Sent in the first run and is never answered before the restart.
        const auto sent = f->download(path, f->key('A'));
        event(f->key('A'), UploadEvent::Sent);

        f->start(); // the next run reads the queue lines
        f->clock += 1000;
        // Restoring a queue line for a key that already has a row moves that row back to Queued,
        // at the restore time of clock plus 1000. A line with an unknown key gets a new Queued
        // row, hashed and sized from its file.
        f->log->restoreQueued(f->key('A'), path.toStdU16String());
        const QString unknown = f->file("b.pdf", "pdf");
        f->log->restoreQueued(f->key('B'), unknown.toStdU16String());
        QVERIFY(f->waitForHashes());
        QCOMPARE(row(sent).state, UploadState::Queued);
        QCOMPARE(row(sent).changedAt, f->clock);
        std::vector<kv::history::HistoryRow> rows;
        f->log->use([&](kv::history::HistoryStore& s) { rows = s.page({}, 0, 10); });
        // Two rows in total show that restoring key A added no new row. The new row of key B comes
        // first in the page.
        QCOMPARE(rows.size(), 2u);
        QCOMPARE(rows[0].key, f->key('B'));
        QCOMPARE(rows[0].state, UploadState::Queued);
        QCOMPARE(QString::fromStdString(rows[0].filePath), unknown);
        QCOMPARE(rows[0].sha256, HistoryLogFixture::sha256("pdf"));
        // 3 is the byte length of the content "pdf".
        QCOMPARE(rows[0].sizeBytes, std::optional<std::int64_t>(3));
    }

    // A folder where the file should be: the history cannot be opened. One
    // alert, then every call does nothing, and nothing is ever thrown.
    void aHistoryThatCannotBeOpenedIsOffWithOneAlert() {
        // A directory sitting at the database file's path makes the open fail.
        QVERIFY(QDir(f->dir.path()).mkdir("upload_history.db"));
        f->start();
        QSignalSpy off(f->log.get(), &UploadHistoryLog::switchedOff);
        // A failed open gives false, exactly one alert with the fixed prefix, one switchedOff
        // signal and a non-empty offReason.
        QVERIFY(!f->log->open());
        QCOMPARE(f->alerts.size(), 1);
        QVERIFY2(f->alerts[0].startsWith("上传记录无法使用，本次运行不再记录：无法打开上传记录"),
                 qPrintable(f->alerts[0]));
        QCOMPARE(off.size(), 1);
        QVERIFY(!f->log->offReason().isEmpty());

        // Once the history is off, every entry point below returns false or does nothing. No
        // second alert and no second signal come, and no hash job starts, as hashesRunning of 0
        // shows.
        f->log->recordDownload({f->key('A'), f->file("a.doc", "a"), "s", "h", true});
        f->log->restoreQueued(f->key('B'), u"/tmp/b.doc");
        f->log->recordEvent(f->key('A'), UploadEvent::Failed, u"x");
        QVERIFY(!f->log->requeue(1));
        QVERIFY(!f->log->removeRow(1));
        f->log->markFailuresSeen();
        QVERIFY(!f->log->use([](kv::history::HistoryStore&) {}));
        QCOMPARE(f->log->hashesRunning(), 0);
        QCOMPARE(f->alerts.size(), 1);
        QCOMPARE(off.size(), 1);
    }

    void aDamagedFileIsMovedAsideWithOneAlert() {
        const QByteArray damaged = "this was never a database, and it is kept";
        // Bytes that are not a database are placed where the history file goes.
        f->file("upload_history.db", damaged);
        f->start();
        // Here open() succeeds: the damaged file is renamed to upload_history.db.damaged-* and a
        // new history is created. The single alert names the renamed file, and its bytes are kept
        // exactly.
        QVERIFY(f->log->open());
        QCOMPARE(f->alerts.size(), 1);
        QVERIFY2(f->alerts[0].startsWith("上传记录文件已损坏"), qPrintable(f->alerts[0]));
        const QStringList aside =
            QDir(f->dir.path()).entryList({"upload_history.db.damaged-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY(f->alerts[0].contains(aside[0]));
        QFile kept(f->dir.filePath(aside[0]));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);
        // The new file records as usual.
        const auto id = f->download(f->file("a.doc", "a"), f->key('A'));
        QCOMPARE(row(id).state, UploadState::Queued);
        // Recording into the new file raises no further alert.
        QCOMPARE(f->alerts.size(), 1);
    }

    // The disk fills up in the middle of the run: the history goes off with one
    // alert and what it wrote before stays in the file.
    void aWriteThatFailsSwitchesTheHistoryOff() {
#ifdef _WIN32
        QSKIP("a full disk is made with a file-size limit, which Windows lacks");
#else
        f->start();
        const auto id = f->download(f->file("a.doc", "a"), f->key('A'));
        QSignalSpy off(f->log.get(), &UploadHistoryLog::switchedOff);
        {
            // The file-size limit is the current size of the database or its "-wal" file,
            // whichever is larger, plus 64 KiB. It is a local object of this block, so the reopen
            // after the block does not run under it.
            FileSizeLimit full(std::max(fileSize(f->dbPath()), fileSize(f->dbPath() + "-wal")) +
                               64 * 1024);
            // Each failure carries a 16 Ki-character reason whose last digit cycles from 0 to 9,
            // so consecutive writes differ. 200 rounds at 16 Ki characters or more each go far
            // past the 64 KiB margin, and the loop stops as soon as the history is off.
            const std::u16string longReason(16 * 1024, u'x');
            for (int i = 0; i < 200 && f->log->isOn(); ++i) {
                f->log->recordDownload({f->key('B'), f->dir.filePath("b.doc"), "s", "h", true});
                event(f->key('B'), UploadEvent::Failed,
                      longReason + std::u16string(1, u'0' + i % 10));
            }
        }
        // A write must have failed, giving exactly one switchedOff and one alert that names either
        // a full disk or a disk read/write error.
        QVERIFY2(!f->log->isOn(), "no write ever failed");
        QCOMPARE(off.size(), 1);
        QCOMPARE(f->alerts.size(), 1);
        QVERIFY2(f->alerts[0].contains("磁盘已满") || f->alerts[0].contains("磁盘读写出错"),
                 qPrintable(f->alerts[0]));
        // Further calls after switching off raise no new alert.
        event(f->key('B'), UploadEvent::Sent);
        f->log->recordDownload({f->key('C'), f->dir.filePath("c.doc"), "s", "h", true});
        QCOMPARE(f->alerts.size(), 1);

        f->start(); // the next run finds what was written
        QVERIFY(f->log->open());
        // What was written before the failure survives: the first row, which only B's news
        // followed, is still Queued in the next run.
        QCOMPARE(row(id).state, UploadState::Queued);
#endif
    }
};

// QTEST_MAIN supplies main, which creates the Qt application and runs the private slots in order.
QTEST_MAIN(UploadHistoryLogTest)
#include "upload_history_log_test.moc"
