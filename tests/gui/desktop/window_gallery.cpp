// Shows one window of either program on its own, with sample content, so
// that it can be looked at under any compositor and scale without driving
// the client's menus (tests/support/window-screenshots takes the pictures):
//
//   kv_window_gallery set-url|job-url|history|alert|message-box|updater
//
// It runs in a temporary working folder of its own and stays until closed.
#include "client/history/history_store.h"
#include "client/history/window/tfrm_upload_history.h"
#include "client/history/window/upload_history_log.h"
#include "client/ui/tfrm_job_url.h"
#include "client/ui/tfrm_main.h"
#include "client/ui/tfrm_set_url.h"
#include "client/ui/tips_alert.h"
#include "common/platform/desktop_setup.h"
#include "updater/tform1.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void writeSettings(const QString& folder) {
    QFile file(folder + QStringLiteral("/setting.ini"));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write("[server]\r\nhost=http://192.168.1.20/login\r\n"
               "[JOB_URLS]\r\n"
               "\xE4\xBA\xBA\xE6\x89\x8D\xE7\xBD\x91=1_http://jobs.example.test/\r\n"
               "\xE6\x8B\x9B\xE8\x81\x98\xE7\xAB\x99=0_http://hire.example.test/search\r\n");
}

// A few rows in the states a recruiter meets most.
void fillHistory(UploadHistoryLog& log, const QString& folder) {
    using kv::history::UploadState;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const struct {
        const char* name;
        UploadState state;
        const char* message;
    } rows[] = {
        {"张伟-简历.doc", UploadState::Succeeded, ""},
        {"李娜 CV.pdf", UploadState::Failed, "文件在下载后已被改动，未上传。"},
        {"王芳.docx", UploadState::Queued, ""},
        {"刘洋.doc", UploadState::DownloadOnly, ""},
    };
    log.use([&](kv::history::HistoryStore& store) {
        int minute = 0;
        for (const auto& row : rows) {
            kv::history::NewDownload d;
            d.key = QByteArray::number(++minute).rightJustified(32, '0').toStdString();
            d.filePath = (folder + QStringLiteral("/") + QString::fromUtf8(row.name)).toStdString();
            d.siteCaption = "人才网";
            d.siteHost = "jobs.example.test";
            d.downloadedAt = now - 600 + 60 * minute;
            d.sizeBytes = 48'128 * minute;
            d.state = row.state == UploadState::DownloadOnly ? row.state : UploadState::Queued;
            const auto id = store.addDownload(d);
            if (row.state != d.state)
                store.setState(id, row.state, row.message, d.downloadedAt + 5);
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kv::setUpDesktop(app, {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")});
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    writeSettings(work.path());

    std::unique_ptr<QWidget> window;
    std::unique_ptr<UploadHistoryLog> log;
    if (which == QLatin1String("set-url")) {
        window = std::make_unique<TfrmSetUrl>();
    } else if (which == QLatin1String("job-url")) {
        window = std::make_unique<TfrmJobUrl>();
    } else if (which == QLatin1String("history")) {
        log = std::make_unique<UploadHistoryLog>(work.filePath(QStringLiteral("upload_history.db")));
        if (!log->open()) {
            std::fprintf(stderr, "window_gallery: the history could not be opened\n");
            return 1;
        }
        fillHistory(*log, work.path());
        auto* history = new TfrmUploadHistory(log.get());
        window.reset(history);
        history->showAndRaise();
        return app.exec();
    } else if (which == QLatin1String("alert")) {
        // Over the client's main window (its start sequence not run), as
        // alerts are seen.
        auto* owner = new TfrmMain;
        window.reset(owner);
        owner->showMaximized();
        // Again and again: an alert goes after ten seconds, and a picture may
        // take longer than that to be taken.
        const auto pop = [owner] {
            (new TipsAlert(QStringLiteral("/home/hr/下载/张伟-简历.doc 上传成功！"), false, owner))
                ->popup();
            (new TipsAlert(QStringLiteral("上传简历：/home/hr/下载/李娜 CV.pdf出错！\r"
                                          "文件在下载后已被改动，未上传。"),
                           true, owner))
                ->popup();
        };
        auto* again = new QTimer(owner);
        QObject::connect(again, &QTimer::timeout, owner, pop);
        again->start(6000);
        QTimer::singleShot(1000, owner, pop);
        return app.exec();
    } else if (which == QLatin1String("message-box")) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示"),
                        QStringLiteral("程序已执行，请不要重复执行"), QMessageBox::Ok);
        return box.exec() >= 0 ? 0 : 1;
    } else if (which == QLatin1String("updater")) {
        // Beside a client, against a host that refuses: the window, then its
        // message box.
        QFile::copy(QStringLiteral(KV_GALLERY_CLIENT), work.filePath(QStringLiteral("kelvara")));
        window = std::make_unique<kv::updater::TForm1>(work.path().toStdString() + "/",
                                                       "http://127.0.0.1:1/clientlastupdate");
    } else {
        std::fprintf(stderr,
                     "usage: kv_window_gallery set-url|job-url|history|alert|message-box|updater\n");
        return 2;
    }
    window->show();
    return app.exec();
}
