#pragma once
#include "client/ui/tab_sheet.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QMenuBar;
class QTabWidget;
class QTimer;
class TChromium;
class TDownloadItem;
class TPopupRequest;
class TfrmJobUrl;
class TfrmSetUrl;
class TfrmUploadHistory;
class UploadHistoryLog;
class EngineServerPage;
namespace kv {
class SettingsQueueStore;
class Uploader;
class UploadDesktop;
class UploadQueue;
}

// The main window: the menu bar and the row of browser tabs. The first tab,
// tsZx with the view chrmZx, shows the recruitment server and is never closed.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    static constexpr int kTagServer = 1;
    static constexpr int kTagAutoUpload = 2;
    static constexpr int kTagOtherSite = -1;

    // --- components, in design order ---
    QMenuBar* mmZx;
    QAction* mmZxUrlSet;
    QAction* mmJobUrlSet;
    QMenu* mmJobUrlList;
    QAction* mmUploadHistory; // "上传记录", with "(n)" for failures not seen yet
    QTabWidget* pgcMain;
    TabSheet* tsZx;
    TChromium* chrmZx;
    QList<QIcon> il1; // image 0 marks sites with automatic upload
    QTimer* timerUpload;

    // --- tabs ---
    // The one way a browser tab is opened: a sheet appended to pgcMain with
    // that name (none for a popup tab), caption and Tag, holding a new view
    // with the shared handler set, loading the address. A popup tab becomes
    // the active page at once and releases its view when the focus leaves it;
    // with popup given, the new view takes that new window instead of loading
    // the address. A site tab's view is a tab stop and its sheet becomes active
    // once loading has started.
    TabSheet* openBrowserTab(const QString& name, const QString& caption, int tag,
                             const QString& address, TabKind kind,
                             TPopupRequest* popup = nullptr);
    // The sheet whose name equals name, letters compared without regard to
    // case; popup tabs have no name and are never found.
    TabSheet* findTab(const QString& name) const;
    void activateTab(TabSheet* sheet);
    // Takes the sheet out of pgcMain and destroys it with its views.
    void closeTab(TabSheet* sheet);
    // Shows or hides a sheet's tab button (a download in it hides it).
    void setTabButtonVisible(TabSheet* sheet, bool visible);
    QString tabCaption(TabSheet* sheet) const;
    // The sheet that holds a view, or none.
    static TabSheet* hostTab(const TChromium* view);

    // --- the shared handler set ---
    // Every view of the window carries it; before-resource-load (the
    // identification header) only when tag is 1. Attaching twice changes nothing.
    void attachHandlers(TChromium* view, int tag);
    void detachHandlers(TChromium* view);

    // Builds the value of the identification header "kelvara" for one request.
    // Called on an engine thread, so it must be thread-safe. The default builds
    // a fresh kv::buildClientToken(); an empty provider adds no header. When
    // the provider throws, the request goes out without the header and the
    // error is reported through tokenErrorReport on the user-interface thread.
    using TokenHeaderProvider = std::function<std::string()>;
    void setTokenHeaderProvider(TokenHeaderProvider provider);
    // The configured server, as stored under "server"/"host" (ANSI): only
    // requests to its host or a subdomain of it carry the header; none do
    // while it has no host. Attaching the handler set to chrmZx takes the
    // address stored then (the start sequence attaches it right after reading
    // the address), and every save in the server address dialog takes the new
    // one; each replaces what was set here before.
    void setServerAddress(const std::string& ansiAddress);
    // Shows "异常类名称:<class>\n异常信息:<message>" for a token that could not be
    // built; called on the user-interface thread. Default: a message box that
    // does not block (requests keep failing while it is up), one per distinct
    // text at a time.
    std::function<void(const QString& text)> tokenErrorReport;

    // The two dialogs, created after this window and living as long as it.
    void setFrmSetUrl(TfrmSetUrl* dialog);
    void setFrmJobUrl(TfrmJobUrl* dialog);

    // The server-page check of the stored address (ANSI). Default: IsHunterServerUrl.
    using UrlCheck = std::function<bool(const std::string& ansiAddress)>;
    UrlCheck isHunterServerUrl;

    // --- resumes: download capture, upload queue, alerts ---
    // The queued resumes (uploadMap, their lines in "UPDLOAD_RESUMES" and
    // newDownloadQueued); every captured resume is handed to it.
    kv::UploadQueue& uploads() { return *uploads_; }
    // True when the file is not of a type that goes to the server.
    bool isNotNeedUpdate(const QString& path) const;
    // Switches the upload timer on; a running timer keeps its phase.
    void setNeedUpload();
    // A desktop alert; returns at once while the alert runs on by itself.
    void showTips(const QString& message, bool error);
    // The click on an alert's message: this window to the front, the server tab active.
    void tipsClick();
    // The upload ticks, over the server page of chrmZx.
    kv::Uploader& uploader();
    // Reports the error being handled (call inside a catch block) with the
    // application's default error report; the client's entry sets it.
    std::function<void()> reportCurrentError;

    // --- the resume inbox ---
    // Every download and the road of its upload, in "./upload_history.db";
    // opened by the start sequence. It only watches: an inbox that fails is
    // switched off with one alert and uploads go on.
    UploadHistoryLog* uploadHistory;
    // The inbox window, once "上传记录" has opened it; none before.
    TfrmUploadHistory* frmUploadHistory() const;

    // True once the start sequence has ended the client: the server address
    // dialog was cancelled, so the window must never be shown.
    bool startCancelled() const { return startCancelled_; }

public slots:
    void mmZxUrlSetClick();
    void mmJobUrlSetClick();
    // Opens the inbox window, or brings it up; its failures count as seen.
    void mmUploadHistoryClick();
    // The start sequence: runs once, before the window is first on screen (the
    // client's entry calls it right before the first show(), so that a Cancel
    // in the server address dialog ends the client with no window ever shown).
    // An error of a step leaves it with the remaining steps skipped; the
    // caller reports the error and still shows the window.
    void FormShow();
    // Rebuilds mmJobUrlList from the settings section "JOB_URLS".
    void setSubMenu();
    // A site item was chosen: its tab is activated, or opened when it has none.
    void MenuClick(QObject* item);
    void timerUploadTimer();

    void afterCreated(TChromium* sender, TPopupRequest* popup);
    void titleChange(TChromium* sender, const QString& title);
    void beforeDownload(TChromium* sender, TDownloadItem* item);
    void downloadUpdated(TChromium* sender, TDownloadItem* item);
    // A tab's page died with its renderer: it is loaded again (the server tab
    // with the stored server address, a site tab at its last address) and the
    // user is told. A view whose renderers keep dying is left alone, and the
    // user is asked to restart the client.
    void rendererEnded(TChromium* sender, const QUrl& lastUrl);

    // A mouse button went down on the tab row; a left double-click on a tab
    // button other than the first closes that tab.
    void pgcMainMouseDown(Qt::MouseButton button, bool doubleClick, const QPoint& pos);
    // The focus left a popup tab: its views are released, the tab stays.
    void closeSheet(TabSheet* sheet);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTokenErrorBox(const QString& text);
    void takeStoredServerAddress();
    // The address stored under "server"/"host" (ANSI), read afresh.
    static std::string storedServerHost();
    // Throws when the queue line cannot be written, before anything is queued.
    void queueDownload(const QUrl& url, const QString& fullPath);
    void setupUploadQueue();
    // The download key: MD5 of the address in the ANSI code page.
    static std::string downloadKey(const QUrl& url);

    // The resume inbox's part (tfrm_main_history.cpp).
    void setupUploadHistory();
    void setUploadHistoryTitle(qint64 unseenFailures);
    void recordDownload(TChromium* sender, TabSheet* host, const QUrl& url, const QString& fullPath,
                        bool queued);

    struct TokenSource;
    std::shared_ptr<TokenSource> tokenSource_;
    QPointer<TfrmSetUrl> frmSetUrl_;
    QPointer<TfrmJobUrl> frmJobUrl_;
    struct UploadDesk;
    std::unique_ptr<kv::SettingsQueueStore> queueStore_;
    std::unique_ptr<kv::UploadDesktop> uploadDesk_;
    std::unique_ptr<kv::UploadQueue> uploads_;
    std::unique_ptr<EngineServerPage> serverPage_;
    std::unique_ptr<kv::Uploader> uploader_; // works off uploads_
    QPointer<TfrmUploadHistory> frmUploadHistory_;
    bool formShowRan_ = false;
    // Each view's recent renderer ends, in milliseconds since the epoch.
    QHash<const TChromium*, QList<qint64>> rendererEnds_;
    bool startCancelled_ = false;
};
