// The main window's part in capturing downloads and uploading resumes: the two
// download handlers, the queue in "UPDLOAD_RESUMES", the upload tick and the
// desktop alerts.
#include "client/ui/tfrm_main.h"

#include "client/browser/tchromium.h"
#include "client/browser/tdownload_item.h"
#include "client/settings/settings_error.h"
#include "client/settings/settings_file.h"
#include "client/settings/settings_sections.h"
#include "client/ui/ansi_qstring.h"
#include "client/ui/tips_alert.h"
#include "client/history/window/upload_history_log.h"
#include "client/browser/engine_server_page.h"
#include "client/upload/file_types.h"
#include "client/upload/uploader.h"
#include "common/platform/process.h"
#include "common/text/ansi.h"
#include "common/text/md5_key.h"

#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace {

// 32 upper-case hexadecimal digits.
bool isDownloadKey(const std::string& key) {
    if (key.size() != 32)
        return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// The server address as the user last saved it, read afresh for each tick.
std::string storedServerAddress() {
    namespace settings = kv::settings;
    return kv::ansiToUtf8(settings::readValue(settings::kSettingsPath, settings::kServerSection,
                                              settings::kServerHostKey,
                                              settings::kServerHostDefault));
}

} // namespace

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
        uploader_ = std::make_unique<kv::Uploader>(
            *serverPage_, uploadMap, newDownloadQueued,
            kv::Uploader::Hooks{[this](const std::u16string& message, bool error) {
                                    showTips(QString::fromStdU16String(message), error);
                                },
                                [](const std::string& key) {
                                    kv::settings::deleteKey(kv::settings::kSettingsPath,
                                                            kv::settings::kUploadQueueSection, key);
                                },
                                [this] { timerUpload->stop(); }, storedServerAddress,
                                [this](const std::string& key, kv::UploadEvent event,
                                       const std::u16string& message) {
                                    uploadHistory->recordEvent(key, event, message);
                                }});
    }
    return *uploader_;
}

void TfrmMain::timerUploadTimer() { uploader().timerUploadTimer(); }

void TfrmMain::loadUploadQueue() {
    uploadMap = kv::UploadMap();
    const auto keys = kv::settings::listKeys(kv::settings::kSettingsPath, kv::settings::kUploadQueueSection);
    for (const std::string& key : keys) {
        // Only keys the client writes: a hand-edited one is left in the file
        // untouched, never sent to the page.
        if (!isDownloadKey(key))
            continue;
        const std::string path =
            kv::settings::readValue(kv::settings::kSettingsPath, kv::settings::kUploadQueueSection, key, "");
        uploadMap.put(key, {kv::kNotStarted, kv::ansiToWide(path), u""});
        uploadHistory->restoreQueued(key, fromAnsi(path));
    }
    newDownloadQueued = false;
    if (!uploadMap.empty())
        setNeedUpload();
}

void TfrmMain::beforeDownload(TChromium*, TDownloadItem* item) {
    const QString path = QString::fromStdString(kv::executableFolder()) + item->suggestedFileName();
    item->continueDownload(path, true);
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
    queueResume(downloadKey(url), fullPath);
}

void TfrmMain::queueResume(const std::string& key, const QString& fullPath) {
    kv::settings::writeValue(kv::settings::kSettingsPath, kv::settings::kUploadQueueSection, key, toAnsi(fullPath));
    uploadMap.put(key, {kv::kNotStarted, fullPath.toStdU16String(), u""});
    newDownloadQueued = true;
    showTips(QStringLiteral("正在上传简历：") + fullPath, false);
    setNeedUpload();
}
