#pragma once
#include <QByteArray>
#include <QPointer>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class QWebEngineNavigationRequest;
class QWebEnginePage;

namespace kv::browser {

using HeaderLines = std::vector<std::pair<QByteArray, QByteArray>>;
// Asked for the header lines to add to one request. The engine may call it on a
// thread of its own, so it must be safe to call from any thread.
using ResourceLoadHandler = std::function<HeaderLines(const QUrl& url)>;

// Installed on one page only: asks the handler about every request of that
// page (documents, frames, sub-resources) and adds the lines it returns; the
// handler sees the address, so it decides which hosts get them. Requests
// always proceed, with or without the lines.
//
// The engine follows a redirect with the lines of the request that was
// redirected, without asking again first. So when created with its view
// (a TChromium) as parent, the interceptor also watches that view's page: a
// redirect of the main frame from a request that got lines to an address that
// gets none is not followed but loaded afresh, so the new host never sees them.
class HeaderInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
  public:
    explicit HeaderInterceptor(QObject* parent = nullptr);

    void setHandler(ResourceLoadHandler handler);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    // Watches the page's main-frame redirects as described above.
    void guardRedirects(QWebEnginePage* page);

  private:
    ResourceLoadHandler currentHandler();
    void navigationRequested(QWebEngineNavigationRequest& request);

    std::mutex mutex_;
    ResourceLoadHandler handler_;
    QPointer<QWebEnginePage> page_;
    // Whether the main frame's latest request went out with lines.
    std::atomic<bool> mainFrameHasLines_{false};
};

} // namespace kv::browser
