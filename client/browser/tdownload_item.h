#pragma once
#include <QObject>
#include <QString>
#include <QUrl>

class QWebEngineDownloadRequest;
class QWidget;

// One download of a TChromium, as its two events see it: before the download
// (suggested name, continue with a path) and every update after (state, path,
// address). The item lives as long as the engine's download record, that is for
// the rest of the run; the events hand it out by pointer.
class TDownloadItem : public QObject {
    Q_OBJECT
public:
    TDownloadItem(QWebEngineDownloadRequest* request, QWidget* dialogParent);

    // --- before download ---
    QString suggestedFileName() const;
    // Saves to fullPath (an empty path: the engine's own folder and the suggested
    // name). With showDialog the save dialog asks first, starting from that path;
    // cancelling it cancels the download. A path among the installation's files
    // or the user's data is never taken. Only during the before-download event:
    // a download nobody continues there is cancelled.
    void continueDownload(const QString& fullPath, bool showDialog);
    bool isContinued() const { return continued_; }

    // --- updates ---
    bool isInProgress() const;
    bool isComplete() const;
    bool isFinished() const; // complete, cancelled or interrupted
    QString fullPath() const;
    QUrl url() const;
    qint64 receivedBytes() const;
    qint64 totalBytes() const; // -1 when the server did not say
    quint32 id() const;

    void cancel();

    // Used by TChromium: whether the current state is news worth an update
    // event. Each change of progress in flight counts once, and the end is
    // reported exactly once, after every last value has arrived.
    bool takeReport();

private:
    QWebEngineDownloadRequest* request_;
    QWidget* dialogParent_;
    bool continued_ = false;
    bool endReported_ = false;
    qint64 reportedBytes_ = -2;
    qint64 reportedTotal_ = -2;
};
