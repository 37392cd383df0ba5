#include "client/browser/tchromium.h"

#include "client/browser/chromium_page.h"
#include "client/browser/chromium_view.h"
#include "client/browser/context_menu.h"
#include "client/browser/engine_profile.h"
#include "client/browser/tdownload_item.h"
#include "client/browser/tpopup_request.h"

#include <QMenu>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>

using kv::browser::ChromiumPage;
using kv::browser::ChromiumView;
using kv::browser::HeaderInterceptor;

TChromium::TChromium(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new ChromiumView(this);
    // The page belongs to the engine widget, so the two go together.
    page_ = new ChromiumPage(kv::browser::sharedProfile(), this);
    page_->setParent(view_);
    view_->setPage(page_);
    layout->addWidget(view_);
    setFocusProxy(view_);

    connect(page_, &QWebEnginePage::titleChanged, this,
            [this](const QString& title) { emit titleChange(this, title); });
    connect(page_, &QWebEnginePage::loadFinished, this,
            [this](bool ok) { emit loadFinished(this, ok); });
    connect(page_, &QWebEnginePage::newWindowRequested, this, &TChromium::onNewWindowRequested);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                // Every status counts: once the engine has lost the process
                // that starts renderers, a killed one is reported as ended
                // normally. A failed start comes as a status outside the
                // four the toolkit names.
                const int code = int(status);
                rendererCouldNotStart_ = code < int(QWebEnginePage::NormalTerminationStatus) ||
                                         code > int(QWebEnginePage::KilledTerminationStatus);
                emit rendererEnded(this, page_->url());
            });
}

TChromium::~TChromium() {
    // Downloads still running in the page report to nobody from now on.
    page_->forgetOwner();
    page_->triggerAction(QWebEnginePage::Stop);
    if (interceptorInstalled_)
        page_->setUrlRequestInterceptor(nullptr);
}

void TChromium::load(const QString& address) {
    // "host:8080/login" is no scheme "host": typed addresses go through the
    // same rules as an address bar's.
    load(address.isEmpty() ? QUrl() : QUrl::fromUserInput(address));
}

void TChromium::load(const QUrl& url) { page_->load(url); }

void TChromium::stopLoad() { page_->triggerAction(QWebEnginePage::Stop); }

QUrl TChromium::url() const { return page_->url(); }

QString TChromium::title() const { return page_->title(); }

void TChromium::runScript(const QString& code, quint32 worldId, ScriptCallback callback) {
    if (!callback) {
        page_->runJavaScript(code, worldId);
        return;
    }
    // The page may go before the result arrives; then nobody is told.
    QPointer<TChromium> self(this);
    page_->runJavaScript(code, worldId, [self, callback](const QVariant& result) {
        if (self)
            callback(result);
    });
}

void TChromium::runScript(const QString& code, ScriptCallback callback) {
    runScript(code, QWebEngineScript::MainWorld, std::move(callback));
}

void TChromium::setBeforeResourceLoad(kv::browser::ResourceLoadHandler handler) {
    if (!handler) {
        if (interceptor_)
            interceptor_->setHandler({});
        if (interceptorInstalled_)
            page_->setUrlRequestInterceptor(nullptr);
        interceptorInstalled_ = false;
        return;
    }
    if (!interceptor_)
        interceptor_ = new HeaderInterceptor(this);
    interceptor_->setHandler(std::move(handler));
    if (!interceptorInstalled_)
        page_->setUrlRequestInterceptor(interceptor_);
    interceptorInstalled_ = true;
}

bool TChromium::hasBeforeResourceLoad() const { return interceptorInstalled_; }

QWidget* TChromium::inputWidget() const {
    return view_->focusProxy() ? view_->focusProxy() : view_;
}

QWebEnginePage* TChromium::page() const { return page_; }

void TChromium::onNewWindowRequested(QWebEngineNewWindowRequest& request) {
    emit beforePopup(this, request.requestedUrl());
    TPopupRequest popup(request);
    emit afterCreated(this, &popup);
}

void TChromium::adoptedNewWindow() {
    // The engine keeps a page's interceptor with the contents the page had;
    // contents taken over from a new window start without it.
    if (interceptorInstalled_) {
        page_->setUrlRequestInterceptor(nullptr);
        page_->setUrlRequestInterceptor(interceptor_);
    }
}

void TChromium::handleDownloadRequest(QWebEngineDownloadRequest* request) {
    auto* item = new TDownloadItem(request, this);
    emit beforeDownload(this, item);
    if (!item->isContinued()) {
        request->cancel();
        return;
    }
    QPointer<TChromium> self(this);
    auto report = [self, item] {
        if (self && item->takeReport())
            emit self->downloadUpdated(self, item);
    };
    connect(request, &QWebEngineDownloadRequest::stateChanged, item, report);
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, item, report);
    connect(request, &QWebEngineDownloadRequest::totalBytesChanged, item, report);
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, item, report);
}

void TChromium::showContextMenu(const QPoint& globalPos) {
    QMenu* menu = view_->createStandardContextMenu();
    if (!menu)
        return;
    kv::browser::pruneContextMenu(menu, page_);
    emit beforeContextMenu(this, menu);
    bool anyEntry = false;
    for (QAction* action : menu->actions())
        anyEntry = anyEntry || action->isVisible();
    if (!anyEntry) {
        delete menu;
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->popup(globalPos);
}
