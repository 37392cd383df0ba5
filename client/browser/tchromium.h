#pragma once
#include "client/browser/header_interceptor.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>

class QMenu;
class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class TDownloadItem;
class TPopupRequest;

namespace kv::browser {
class ChromiumPage;
class ChromiumView;
class HeaderInterceptor;
} // namespace kv::browser

// A browser view: one engine page filling this widget. The rest of the client
// sees the engine only through this class and its events. Every event names
// the view that raised it (for a popup, the opener). Events arrive on the
// user-interface thread, except the before-resource-load handler (see
// setBeforeResourceLoad). Creating the first view starts the engine.
class TChromium : public QWidget {
    Q_OBJECT
public:
    explicit TChromium(QWidget* parent = nullptr);
    ~TChromium() override;

    // Loads an address into the main frame. A text without a scheme is taken
    // as an http address, as the engine's own address handling does.
    void load(const QString& address);
    void load(const QUrl& url);
    void stopLoad();
    QUrl url() const;
    QString title() const;

    // Runs a script in the main frame; the callback later receives its result
    // (on the user-interface thread; not at all when the view is gone by then).
    using ScriptCallback = std::function<void(const QVariant& result)>;
    void runScript(const QString& code, quint32 worldId, ScriptCallback callback);
    void runScript(const QString& code, ScriptCallback callback); // the page's own world

    // The before-resource-load event: the handler is asked, for every request of
    // this view, for header lines to add. It may be called on an engine thread,
    // so it must be thread-safe. An empty handler detaches it; only a view with
    // a handler has an interceptor at all.
    void setBeforeResourceLoad(kv::browser::ResourceLoadHandler handler);
    bool hasBeforeResourceLoad() const;

    // Where the engine takes mouse and keyboard input (tests drive it here).
    QWidget* inputWidget() const;
    // The engine page. Only for the binding and tests.
    QWebEnginePage* page() const;

signals:
    // A page asks for a new window at targetUrl. Nothing is cancelled here.
    void beforePopup(TChromium* sender, const QUrl& targetUrl);
    // The new window exists; a handler that wants it calls popup->openIn(view)
    // with a view of its own, else it is dropped. popup is valid only during the call.
    void afterCreated(TChromium* sender, TPopupRequest* popup);
    void titleChange(TChromium* sender, const QString& title);
    // A download starts: the handler calls item->continueDownload(...) or the
    // download is cancelled.
    void beforeDownload(TChromium* sender, TDownloadItem* item);
    // Progress of a continued download, and its end exactly once.
    void downloadUpdated(TChromium* sender, TDownloadItem* item);
    // The pruned standard context menu, about to be shown; a handler may change
    // it further. An empty menu is not shown.
    void beforeContextMenu(TChromium* sender, QMenu* menu);
    void loadFinished(TChromium* sender, bool ok);
    // The page's renderer process has ended on its own (crashed, killed, out
    // of memory), or one could not be started for it: the view shows nothing
    // until something is loaded again. lastUrl is the address the page showed.
    void rendererEnded(TChromium* sender, const QUrl& lastUrl);

public:
    // The last end reported by rendererEnded was a renderer that could not be
    // started: the engine has lost the process that starts them, and no page
    // of this run will show again.
    bool rendererCouldNotStart() const { return rendererCouldNotStart_; }

    // For the binding's own parts: the shared profile hands over a download of
    // this view's page (accepted or cancelled before returning), the engine
    // widget its context menu.
    void handleDownloadRequest(QWebEngineDownloadRequest* request);
    void showContextMenu(const QPoint& globalPos);

private:
    bool rendererCouldNotStart_ = false;
    friend class TPopupRequest;
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);
    // The page has taken over a new window's engine contents.
    void adoptedNewWindow();

    kv::browser::ChromiumView* view_ = nullptr;
    kv::browser::ChromiumPage* page_ = nullptr;
    kv::browser::HeaderInterceptor* interceptor_ = nullptr;
    bool interceptorInstalled_ = false;
};
