// The main window's part in the resume inbox: the menu item "上传记录" with its
// count of unseen failures, the window it opens, and what the inbox records of
// each download. The history only watches: nothing here can stop an upload.
#include "client/ui/tfrm_main.h"

#include "client/browser/tchromium.h"
#include "client/history/window/tfrm_upload_history.h"
#include "client/history/window/upload_history_log.h"

#include <QAction>
#include <QMenuBar>

void TfrmMain::setupUploadHistory() {
    mmUploadHistory = mmZx->addAction(QStringLiteral("上传记录"));
    mmUploadHistory->setObjectName(QStringLiteral("mmUploadHistory"));
    connect(mmUploadHistory, &QAction::triggered, this, &TfrmMain::mmUploadHistoryClick);

    uploadHistory = new UploadHistoryLog(QString::fromUtf8(kv::history::kHistoryPath), this);
    uploadHistory->setObjectName(QStringLiteral("uploadHistory"));
    uploadHistory->alert = [this](const QString& text) { showTips(text, true); };
    connect(uploadHistory, &UploadHistoryLog::unseenFailuresChanged, this,
            &TfrmMain::setUploadHistoryTitle);
}

void TfrmMain::setUploadHistoryTitle(qint64 unseenFailures) {
    mmUploadHistory->setText(unseenFailures > 0
                                 ? QStringLiteral("上传记录 (%1)").arg(unseenFailures)
                                 : QStringLiteral("上传记录"));
}

void TfrmMain::mmUploadHistoryClick() {
    uploadHistory->open(); // a client whose start sequence did not get that far
    if (!frmUploadHistory_)
        // Without a parent: the window is no child of the main window and can
        // lie beside or behind it; this window deletes it.
        frmUploadHistory_ = new TfrmUploadHistory(uploadHistory);
    frmUploadHistory_->showAndRaise();
}

TfrmUploadHistory* TfrmMain::frmUploadHistory() const {
    return frmUploadHistory_;
}

void TfrmMain::recordDownload(TChromium* sender, TabSheet* host, const QUrl& url,
                              const QString& fullPath, bool queued) {
    // The site as the user saw it: the tab's caption, and the host of the page
    // the tab shows (the download's own address when the tab shows none).
    QString siteHost = sender ? sender->url().host() : QString();
    if (siteHost.isEmpty())
        siteHost = url.host();
    uploadHistory->recordDownload(
        {downloadKey(url), fullPath, host ? tabCaption(host) : QString(), siteHost, queued});
}
