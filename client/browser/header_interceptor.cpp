#include "client/browser/header_interceptor.h"

namespace kv::browser {

HeaderInterceptor::HeaderInterceptor(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}

void HeaderInterceptor::setHandler(ResourceLoadHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void HeaderInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    ResourceLoadHandler handler;
    {
        // Copied under the lock and called outside it: a slow handler never
        // holds up a replacement, and a replacement never pulls the handler
        // away while it runs.
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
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
}

} // namespace kv::browser
