#pragma once
#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace kv::browser {

using HeaderLines = std::vector<std::pair<QByteArray, QByteArray>>;
// Asked for the header lines to add to one request. The engine may call it on a
// thread of its own, so it must be safe to call from any thread.
using ResourceLoadHandler = std::function<HeaderLines(const QUrl& url)>;

// Installed on one page only: adds the handler's header lines to every request
// of that page (documents, frames, sub-resources), whatever host it goes to.
// Requests always proceed, with or without the lines.
class HeaderInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit HeaderInterceptor(QObject* parent = nullptr);

    void setHandler(ResourceLoadHandler handler);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    std::mutex mutex_;
    ResourceLoadHandler handler_;
};

} // namespace kv::browser
