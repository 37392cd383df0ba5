/*
 * Wraps one engine download request for the view's two download events. The item is a child of the
 * request, so it lives and dies with it. continueDownload turns a chosen path into the request's
 * folder and file name and accepts it. takeReport filters the request's many change signals down
 * to the updates worth reporting.
 */
#include "client/browser/tdownload_item.h"

#include "client/browser/save_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QWebEngineDownloadRequest>
#include <QWidget>

// With the request as QObject parent, the item is deleted along with the engine's download record.
TDownloadItem::TDownloadItem(QWebEngineDownloadRequest* request, QWidget* dialogParent)
    : QObject(request), request_(request), dialogParent_(dialogParent) {}

QString TDownloadItem::suggestedFileName() const { return request_->suggestedFileName(); }

void TDownloadItem::continueDownload(const QString& fullPath, bool showDialog) {
    // Only one continuation, and only while the engine still waits for an answer; a later call
    // does nothing.
    if (continued_ || request_->state() != QWebEngineDownloadRequest::DownloadRequested)
        return;
    QString path = fullPath;
    if (path.isEmpty())
        path = QDir(request_->downloadDirectory()).filePath(request_->downloadFileName());
    if (showDialog) {
        // The dialog starts from the path chosen so far; its empty answer means Cancel.
        path = kv::browser::SaveDialog::getSavePath(dialogParent_, path);
        if (path.isEmpty())
            return; // cancelled: nobody continued, so the download is cancelled
    }
    // The dialog refuses these already; a path given without it goes nowhere.
    if (kv::browser::isProtectedTarget(path))
        return;
    // Reserving before accepting makes later suggestedTarget calls number around this file even
    // before it exists on disk.
    kv::browser::reserveTarget(path);
    const QFileInfo target(path);
    // The engine takes folder and file name separately, and both must be set before accept() for
    // them to count.
    request_->setDownloadDirectory(target.absolutePath());
    request_->setDownloadFileName(target.fileName());
    request_->accept();
    // Every early return above leaves this false, and TChromium then cancels the request.
    continued_ = true;
}

bool TDownloadItem::isInProgress() const {
    return request_->state() == QWebEngineDownloadRequest::DownloadInProgress;
}

bool TDownloadItem::isComplete() const {
    return request_->state() == QWebEngineDownloadRequest::DownloadCompleted;
}

bool TDownloadItem::isFinished() const { return request_->isFinished(); }

QString TDownloadItem::fullPath() const {
    return QDir(request_->downloadDirectory()).filePath(request_->downloadFileName());
}

QUrl TDownloadItem::url() const { return request_->url(); }

qint64 TDownloadItem::receivedBytes() const { return request_->receivedBytes(); }

qint64 TDownloadItem::totalBytes() const { return request_->totalBytes(); }

quint32 TDownloadItem::id() const { return request_->id(); }

void TDownloadItem::cancel() { request_->cancel(); }

bool TDownloadItem::takeReport() {
    if (endReported_)
        return false;
    // The engine changes the state before it hands over the last byte count and
    // marks the end; waiting for the end mark reports the finished item whole.
    if (request_->isFinished()) {
        endReported_ = true;
        return true;
    }
    // Requested, or already at an end state without the end mark: nothing to report yet.
    if (!isInProgress())
        return false;
    // The -2 starting values lie below any real count (bytes ≥ 0, total ≥ -1), so the first
    // in-flight check always reports, e.g. 0 of -1.
    if (request_->receivedBytes() == reportedBytes_ && request_->totalBytes() == reportedTotal_)
        return false;
    reportedBytes_ = request_->receivedBytes();
    reportedTotal_ = request_->totalBytes();
    return true;
}
