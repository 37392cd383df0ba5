#pragma once
#include "client/ui/tab_sheet.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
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
    // Called on an engine thread, so it must be thread-safe. Without a
    // provider (the default) no header is added.
    using TokenHeaderProvider = std::function<std::string()>;
    void setTokenHeaderProvider(TokenHeaderProvider provider);

public slots:
    void mmZxUrlSetClick();
    void mmJobUrlSetClick();
    void FormShow();
    void setSubMenu();
    void timerUploadTimer();

    void afterCreated(TChromium* sender, TPopupRequest* popup);
    void titleChange(TChromium* sender, const QString& title);
    void beforeDownload(TChromium* sender, TDownloadItem* item);
    void downloadUpdated(TChromium* sender, TDownloadItem* item);

    // A mouse button went down on the tab row; a left double-click on a tab
    // button other than the first closes that tab.
    void pgcMainMouseDown(Qt::MouseButton button, bool doubleClick, const QPoint& pos);
    // The focus left a popup tab: its views are released, the tab stays.
    void closeSheet(TabSheet* sheet);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TokenSource;
    std::shared_ptr<TokenSource> tokenSource_;
    bool shown_ = false;
};
