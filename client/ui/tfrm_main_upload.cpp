// The main window's part in capturing downloads and uploading resumes: the two
// download handlers hand each resume to the upload queue, which the uploader
// works off at every tick of the timer; the desktop alerts.
#include "client/ui/tfrm_main.h"

#include "client/browser/engine_server_page.h"
#include "client/browser/save_dialog.h"
#include "client/browser/tchromium.h"
#include "client/browser/tdownload_item.h"
#include "client/history/window/upload_history_log.h"
#include "client/settings/settings_sections.h"
#include "client/ui/ansi_qstring.h"
#include "client/ui/tips_alert.h"
#include "client/upload/file_types.h"
#include "client/upload/upload_queue.h"
#include "client/upload/uploader.h"
#include "common/text/md5_key.h"

#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

// What the queue asks of the window: alerts, the error report and the timer.
struct TfrmMain::UploadDesk : kv::UploadDesktop {
    explicit UploadDesk(TfrmMain& window) : w(window) {}
    void showAlert(const std::u16string& message, bool error) override {
        w.showTips(QString::fromStdU16String(message), error);
    }
    void reportCurrentError() override {
        if (w.reportCurrentError)
            w.reportCurrentError();
    }
    void startUploadTimer() override { w.setNeedUpload(); }
    void stopUploadTimer() override { w.timerUpload->stop(); }
    TfrmMain& w;
};

void TfrmMain::setupUploadQueue() {
    queueStore_ = std::make_unique<kv::SettingsQueueStore>(kv::settings::kSettingsPath);
    uploadDesk_ = std::make_unique<UploadDesk>(*this);
    uploads_ = std::make_unique<kv::UploadQueue>(*queueStore_, *uploadDesk_, uploadHistory);
    uploadHistory->queue = uploads_.get();
}

bool TfrmMain::isNotNeedUpdate(const QString& path) const {
    return kv::isNotNeedUpdate(path.toStdU16String());
}

void TfrmMain::setNeedUpload() {
    // A running timer keeps its phase.
    if (!timerUpload->isActive())
        timerUpload->start();
}

void TfrmMain::showTips(const QString& message, bool error) {
    auto* alert = new TipsAlert(message, error, this);
    alert->setClickAction([this] { tipsClick(); });
    alert->popup();
}

void TfrmMain::tipsClick() {
    // The click is what brings the user back: the window to the front, then
    // the server tab.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    pgcMain->setCurrentIndex(0);
}

kv::Uploader& TfrmMain::uploader() {
    if (!uploader_) {
        serverPage_ = std::make_unique<EngineServerPage>(chrmZx);
        uploader_ = std::make_unique<kv::Uploader>(*serverPage_, *uploads_);
    }
    return *uploader_;
}

void TfrmMain::timerUploadTimer() {
    uploader().timerUploadTimer();
}

void TfrmMain::beforeDownload(TChromium*, TDownloadItem* item) {
    // The user's download folder, never the program's: a site's file named
    // like a program or the settings must not land beside them.
    item->continueDownload(kv::browser::suggestedTarget(item->suggestedFileName()), true);
}

void TfrmMain::downloadUpdated(TChromium* sender, TDownloadItem* item) {
    TabSheet* host = hostTab(sender);
    // Only a tab that exists for the download alone is hidden and closed; the
    // server tab and every tab that shows a page stay as they are.
    const bool closesHost = host && host != tsZx && host->existsForDownloadOnly();
    if (item->isComplete()) {
        TabSheet* active = qobject_cast<TabSheet*>(pgcMain->currentWidget());
        const int tag = host ? host->tag() : kTagOtherSite;
        const bool queued =
            tag != kTagServer && tag != kTagOtherSite && !isNotNeedUpdate(item->fullPath());
        if (queued) {
            try {
                queueDownload(item->url(), item->fullPath());
            } catch (...) {
                // The rest of the completion is skipped (no record, no alert,
                // no timer; the tab stays) and the user sees why.
                reportCurrentError();
                return;
            }
        } else {
            showTips(QStringLiteral("文件下载完毕！") + item->fullPath(), false);
        }
        // Before the tab goes: the inbox keeps its caption.
        recordDownload(sender, host, item->url(), item->fullPath(), queued);
        if (!closesHost)
            return;
        const int index = pgcMain->indexOf(host);
        closeTab(host);
        if (active && active != host && pgcMain->indexOf(active) >= 0) {
            activateTab(active);
        } else {
            // The next tab with a visible button after the closed one, going
            // round to the first after the last.
            const int count = pgcMain->count();
            for (int step = 0; step < count; ++step) {
                const int candidate = (index + step) % count;
                if (pgcMain->isTabVisible(candidate)) {
                    pgcMain->setCurrentIndex(candidate);
                    break;
                }
            }
        }
    } else if (item->isInProgress() && !item->fullPath().isEmpty() && closesHost) {
        setTabButtonVisible(host, false);
    }
}

std::string TfrmMain::downloadKey(const QUrl& url) {
    return kv::md5KeyText(toAnsi(url.toString(QUrl::FullyEncoded)));
}

void TfrmMain::queueDownload(const QUrl& url, const QString& fullPath) {
    uploads_->queueResume(downloadKey(url), fullPath.toStdU16String());
}
