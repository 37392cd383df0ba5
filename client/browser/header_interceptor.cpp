#include "client/browser/header_interceptor.h"

#include "client/browser/tchromium.h"

#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>

namespace kv::browser {

HeaderInterceptor::HeaderInterceptor(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {
    if (auto* view = qobject_cast<TChromium*>(parent))
        guardRedirects(view->page());
}

void HeaderInterceptor::setHandler(ResourceLoadHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

ResourceLoadHandler HeaderInterceptor::currentHandler() {
    // Copied under the lock and called outside it: a slow handler never
    // holds up a replacement, and a replacement never pulls the handler
    // away while it runs.
    std::lock_guard lock(mutex_);
    return handler_;
}

void HeaderInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    if (mainFrame)
        mainFrameHasLines_ = false;
    const ResourceLoadHandler handler = currentHandler();
    if (!handler)
        return;
    HeaderLines lines;
    try {
        lines = handler(info.requestUrl());
    } catch (...) {
        // Nothing may escape into the engine; the request goes out without the lines.
        return;
    }
    for (const auto& [name, value] : lines)
        info.setHttpHeader(name, value);
    if (mainFrame)
        mainFrameHasLines_ = !lines.empty();
}

void HeaderInterceptor::guardRedirects(QWebEnginePage* page) {
    if (!page || page_ == page)
        return;
    page_ = page;
    // Direct: the answer is due before the signal returns.
    connect(page, &QWebEnginePage::navigationRequested, this,
            &HeaderInterceptor::navigationRequested, Qt::DirectConnection);
}

void HeaderInterceptor::navigationRequested(QWebEngineNavigationRequest& request) {
    if (request.navigationType() != QWebEngineNavigationRequest::RedirectNavigation ||
        !request.isMainFrame() || !mainFrameHasLines_)
        return;
    const ResourceLoadHandler handler = currentHandler();
    if (!handler)
        return;
    HeaderLines lines;
    try {
        lines = handler(request.url());
    } catch (...) {
    }
    if (!lines.empty())
        return; // the target gets the lines anyway
    // The redirected request would carry the lines to a host that must not
    // see them: the page goes there by a request of its own instead.
    request.reject();
    QPointer<QWebEnginePage> page = page_;
    const QUrl target = request.url();
    QMetaObject::invokeMethod(
        this,
        [page, target] {
            if (page)
                page->load(target);
        },
        Qt::QueuedConnection);
}

} // namespace kv::browser
