// Where a download lands, with the real engine and the stand-in job site: in
// the user's download folder under a name of its own, never among the
// program's files or over the user's data whatever the dialog is answered,
// and a resume is uploaded only with the bytes it was downloaded with.
#include "client/browser/save_dialog.h"
#include "client/browser/tchromium.h"
#include "client/history/history_store.h"
#include "client/history/window/upload_history_log.h"
#include "client/ui/tfrm_main.h"
#include "client/upload/upload_body.h"
#include "client/upload/uploader.h"
#include "common/platform/process.h"
#include "tests/gui/capture/resume_road.h"
#include "tests/support/standin_requests.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using kv::browser::SaveDialog;
using kv::test::requestsTo;
using kv::test::StandinServer;
using namespace kv::test::road;

namespace {

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Every file below the folder with its size, time and content's hash.
QMap<QString, QString> snapshot(const QString& folder) {
    QMap<QString, QString> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        files[path] = QString::number(info.size()) + " " +
                      QString::number(info.lastModified().toMSecsSinceEpoch()) + " " +
                      QCryptographicHash::hash(contentOf(path), QCryptographicHash::Sha256).toHex();
    }
    return files;
}

QByteArray uploadedBody(const QJsonArray& uploads, int index) {
    return QByteArray::fromBase64(uploads[index].toObject()["body"].toString().toLatin1());
}

} // namespace

class DownloadTargetTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StandinServer> server;
    QTemporaryDir userHome; // HOME: the download folder lies below it
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<TfrmMain> w;
    QString home;
    QString downloads;
    TChromium* site = nullptr;

    QString url(const QString& path) const {
        return QString::fromStdString(server->url(path.toStdString()));
    }

    void startClient() {
        w = kv::test::road::startClient(url("/login"));
        QVERIFY(w);
    }

    void openSite(int tag) {
        TabSheet* sheet = w->openBrowserTab("TabSite", "人才网", tag, url("/jobs/"), TabKind::Site);
        site = sheet->browserViews().value(0);
        QTRY_COMPARE_WITH_TIMEOUT(site->title(), QStringLiteral("人才网"), kWait);
    }

    // Starts the download of a file of the job site; the dialog takes the
    // answers given before, in order.
    void startDownload(const QString& address) {
        site->runScript(QStringLiteral("location.href = '%1';").arg(address), nullptr);
    }

    std::vector<kv::history::HistoryRow> historyRows() {
        std::vector<kv::history::HistoryRow> rows;
        w->uploadHistory->use([&](kv::history::HistoryStore& s) { rows = s.page({}, 0, 100); });
        return rows;
    }

private slots:
    void initTestCase() {
        server = std::make_unique<StandinServer>();
        home = QDir::currentPath();
        // A desktop whose download folder has a name of its own, as on a
        // Chinese desktop; the dialog starts there.
        qputenv("HOME", userHome.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", userHome.filePath(".config").toUtf8());
        QDir().mkpath(userHome.filePath(".config"));
        write(userHome.filePath(".config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
        downloads = userHome.filePath("下载");
        QCOMPARE(kv::browser::downloadFolder(), downloads);
        QVERIFY(QFileInfo(downloads).isDir());
    }

    void init() {
        server->reset();
        work = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(work->path());
        for (const QString& name : QDir(downloads).entryList(QDir::Files))
            QFile::remove(QDir(downloads).filePath(name));
        SaveDialog::takeRefusals();
    }

    void cleanup() {
        w.reset();
        dropAlerts();
        QDir::setCurrent(home);
        work.reset();
    }

    // The site offers files named like the programs and the user's data; the
    // user answers the dialog with the program's folder, then with the
    // settings beside the client, then takes what the dialog suggests.
    void nothingOfTheInstallationChanges_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"updater", "kelvara", "setting.ini", "upload_history.db",
                                 "libQt6Core.so.6"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }

    void nothingOfTheInstallationChanges() {
        QFETCH(QString, name);
        const QString programs = QString::fromStdString(kv::executableFolder());
        const auto before = snapshot(programs);
        startClient();
        const QByteArray settings = contentOf(work->filePath("setting.ini"));
        openSite(TfrmMain::kTagOtherSite);

        const QString offered = QDir(downloads).filePath(name);
        SaveDialog::setNextAnswer(QDir(programs).filePath(name));
        SaveDialog::setNextAnswer(work->filePath("setting.ini"));
        SaveDialog::setNextAnswer(work->filePath("upload_history.db-wal"));
        SaveDialog::setNextAnswer(offered);
        startDownload("/jobs/file/" + name);
        QTRY_COMPARE_WITH_TIMEOUT(alertTexts(), QStringList{"S:文件下载完毕！" + offered}, kWait);

        const QStringList refusals = SaveDialog::takeRefusals();
        QCOMPARE(refusals.size(), 3);
        QVERIFY2(refusals[0].contains(QDir::toNativeSeparators(QDir(programs).filePath(name))),
                 qPrintable(refusals[0]));
        // Shown again from the download folder, with the name last given.
        QCOMPARE(SaveDialog::lastStartPath(), QDir(downloads).filePath("upload_history.db-wal"));
        QCOMPARE(contentOf(offered), ("file " + name + "\n").toUtf8());
        QCOMPARE(snapshot(programs), before);
        QCOMPARE(contentOf(work->filePath("setting.ini")), settings);
        // The history's journal is its own, not the download.
        QVERIFY(contentOf(work->filePath("upload_history.db-wal")) != contentOf(offered));
    }

    // Two resumes of one name from two addresses: two files, two rows, and
    // each upload carries its own file's bytes.
    void twoResumesOfOneNameKeepTheirOwnBytes() {
        startClient();
        logIn(*w);
        openSite(TfrmMain::kTagAutoUpload);
        const QString first = QDir(downloads).filePath("CV.DOCX");
        const QString second = QDir(downloads).filePath("CV (1).DOCX");
        for (const QString& path : {first, second}) {
            SaveDialog::setNextAnswer(path);
            startDownload(path == first ? "/jobs/file/CV.DOCX?v=1" : "/jobs/file/CV.DOCX?v=2");
            QTRY_VERIFY_WITH_TIMEOUT(alertTexts().contains("S:正在上传简历：" + path), kWait);
            QCOMPARE(SaveDialog::lastStartPath(), path); // the dialog offered the free name
        }
        QVERIFY(contentOf(first).endsWith(" v1"));
        QVERIFY(contentOf(second).endsWith(" v2"));
        QTRY_COMPARE_WITH_TIMEOUT(w->uploadHistory->hashesRunning(), 0, kWait);
        const auto keys = queueKeys();
        QCOMPARE(keys.size(), 2u);

        tick(*w);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(*server, "/resume/uploadsave2").size(), 2, kWait);
        const QJsonArray uploads = requestsTo(*server, "/resume/uploadsave2");
        QSet<QByteArray> bodies{uploadedBody(uploads, 0), uploadedBody(uploads, 1)};
        QSet<QByteArray> expected;
        for (const std::string& key : keys) {
            const QString path = QString::fromStdU16String(w->uploads().uploadMap().find(key)->FilePath);
            expected << QByteArray::fromStdString(
                kv::TZxUploadFile::buildBody("zxiframe" + key, path.toStdU16String()));
        }
        QCOMPARE(bodies, expected);
        QCOMPARE(QSet<QString>({QString::fromUtf8(uploadedBody(uploads, 0).contains(" v1") ? "v1" : "v2"),
                                QString::fromUtf8(uploadedBody(uploads, 1).contains(" v1") ? "v1" : "v2")}),
                 QSet<QString>({"v1", "v2"}));
        for (const std::string& key : keys)
            tickWhileSent(*w, key);
        tick(*w);
        QTRY_VERIFY_WITH_TIMEOUT(alertTexts().contains("S:" + first + " 上传成功！") &&
                                     alertTexts().contains("S:" + second + " 上传成功！"),
                                 kWait);
        const auto rows = historyRows();
        QCOMPARE(rows.size(), 2u);
        QSet<QString> rowFiles;
        for (const auto& row : rows) {
            QCOMPARE(row.state, kv::history::UploadState::Succeeded);
            rowFiles << QString::fromStdString(row.filePath);
        }
        QCOMPARE(rowFiles, QSet<QString>({first, second}));
    }

    // Another file put at a recorded path before the tick is not sent under
    // the record; 重新上传 sends the file as it is now.
    void aReplacedFileIsNotUploaded() {
        startClient();
        logIn(*w);
        openSite(TfrmMain::kTagAutoUpload);
        const QString path = QDir(downloads).filePath("cv.doc");
        SaveDialog::setNextAnswer(path);
        startDownload("/jobs/file/cv.doc");
        QTRY_COMPARE_WITH_TIMEOUT(queueKeys().size(), 1u, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(w->uploadHistory->hashesRunning(), 0, kWait);
        const std::string key = queueKeys()[0];
        write(path, "another candidate's resume");

        tick(*w);
        QTest::qWait(1000); // time for a request that was handed to the page
        QCOMPARE(requestsTo(*server, "/resume/uploadsave2").size(), 0);
        tick(*w);
        const QString why = QString::fromStdU16String(kv::Uploader::kFileChangedText);
        QTRY_VERIFY_WITH_TIMEOUT(alertTexts().contains("E:上传简历：" + path + "出错！\n" + why), kWait);
        QVERIFY(queueKeys().empty());
        const auto rows = historyRows();
        QCOMPARE(rows.size(), 1u);
        QCOMPARE(rows[0].state, kv::history::UploadState::Failed);
        QCOMPARE(QString::fromStdString(rows[0].message), why);

        QVERIFY(w->uploadHistory->requeue(rows[0].id));
        QTRY_COMPARE_WITH_TIMEOUT(w->uploadHistory->hashesRunning(), 0, kWait);
        tick(*w);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(*server, "/resume/uploadsave2").size(), 1, kWait);
        QCOMPARE(uploadedBody(requestsTo(*server, "/resume/uploadsave2"), 0).toStdString(),
                 kv::TZxUploadFile::buildBody("zxiframe" + key, path.toStdU16String()));
        QVERIFY(uploadedBody(requestsTo(*server, "/resume/uploadsave2"), 0)
                    .contains("another candidate's resume"));
    }
};

QTEST_MAIN(DownloadTargetTest)
#include "download_target_test.moc"
