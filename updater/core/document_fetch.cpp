#include "updater/core/document_fetch.h"

#include "common/net/proxy_attempts.h"

#include <cstdlib>
#include <curl/curl.h>

#ifndef KELVARA_UPDATE_HOST
#error "KELVARA_UPDATE_HOST must name the update host"
#endif

namespace kv::updater {

namespace {

struct Body {
    std::string bytes;
    std::size_t maxBytes = 0;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    if (body->bytes.size() + n > body->maxBytes)
        return 0; // aborts the transfer
    body->bytes.append(data, n);
    return n;
}

} // namespace

// One object in the program, whole, so that a release can be checked for the
// address its updater asks (a concatenation in code would leave only pieces).
extern const char kBuiltInUpdateUrl[];
const char kBuiltInUpdateUrl[] = "http://" KELVARA_UPDATE_HOST "/clientlastupdate";

std::string updateUrl() {
    if (const char* url = std::getenv("KELVARA_UPDATE_URL"); url && *url)
        return url;
    return kBuiltInUpdateUrl;
}

std::optional<std::string> fetchUpdateDocument(const std::string& url, std::size_t maxBytes) {
    CURL* curl = curl_easy_init();
    if (!curl)
        return std::nullopt;
    Body body;
    body.maxBytes = maxBytes;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The controller waits for the check: a server that stops sending must not
    // keep it waiting for ever.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // The desktop's proxies, as for the client; an update host on this
    // machine goes direct.
    const CURLcode rc = kv::net::throughSystemProxies(url, [&](const std::string& proxy) {
        body.bytes.clear();
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
        return curl_easy_perform(curl);
    });
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK)
        return std::nullopt;
    return std::move(body.bytes);
}

} // namespace kv::updater
