#include "client/identity/server_check.h"

#include "client/identity/client_token.h"
#include "common/net/proxy_attempts.h"
#include "common/text/ansi.h"
#include "common/text/trim.h"

#include <algorithm>
#include <cstdlib>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>

namespace kv {

namespace {

constexpr std::string_view kLoginMarker = "loginbox_content";

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A login page is a few kilobytes; a server that sends without end must not
// exhaust memory while the client waits for it.
constexpr std::size_t kMaxPageBytes = 32u << 20;

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    if (body->size() + size * count > kMaxPageBytes)
        return 0; // libcurl ends the transfer with a write error
    body->append(data, size * count);
    return size * count;
}

// libcurl asks about once a second even while nothing arrives, so a cancel
// reaches a request that waits for a connection or an answer.
int abortWhenCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// "企业版" as the server sends it (UTF-8).
constexpr std::string_view kEnterpriseMarker = "\xE4\xBC\x81\xE4\xB8\x9A\xE7\x89\x88";

bool contains(const std::string& text, std::string_view marker) {
    return text.find(marker) != std::string::npos;
}

} // namespace

std::string pageNotFoundText() {
    return wideToAnsi(u"404页面不存在");
}

// The page's body as the server sent it; nothing when it could not be had.
static std::optional<std::string> fetchBody(const std::string& address,
                                            const WebPageOptions& options) {
    if (options.cancel && *options.cancel)
        return std::nullopt;
    const std::string token = options.token ? options.token() : buildClientToken();

    initCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return std::nullopt;
    const std::string headerLine = clientTokenHeaderLine(token);
    std::unique_ptr<curl_slist, SlistDeleter> headers(
        curl_slist_append(nullptr, headerLine.c_str()));
    if (!headers)
        return std::nullopt;

    // libcurl refuses blanks around an address, which a typed one may carry and
    // the check has always accepted; only they are left out.
    const std::string url = trimText(address);
    const long stallSeconds = std::max<long>(1, static_cast<long>(options.stallTimeout.count()));
    std::string body;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (options.cancel) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.cancel.get()));
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    // The desktop's proxies, as for the engine; a server on this machine goes
    // direct.
    const CURLcode rc = kv::net::throughSystemProxies(url, [&](const std::string& proxy) {
        body.clear();
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
        return curl_easy_perform(h);
    });
    if (rc != CURLE_OK)
        return std::nullopt;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return std::nullopt;
    return body;
}

std::string GetWebPage(const std::string& address, const WebPageOptions& options) {
    try {
        const std::optional<std::string> body = fetchBody(address, options);
        return body ? utf8ToAnsi(*body).value_or(std::string()) : pageNotFoundText();
    } catch (const std::exception&) {
        // The token could not be built, or the code page cannot be converted to.
        return pageNotFoundText();
    }
}

bool IsHunterServerUrl(const std::string& address, const WebPageOptions& options) {
    // The marker is looked for in the page as sent: in a code page without
    // Chinese, it and any three Chinese characters would all become "???".
    std::optional<std::string> body;
    try {
        body = fetchBody(address, options);
    } catch (const std::exception&) {
        return false;
    }
    return body && utf8ToAnsi(*body) && contains(*body, kLoginMarker) &&
           contains(*body, kEnterpriseMarker);
}

bool IsNotEnterpriseHunterServerUrl(const std::string& address, const WebPageOptions& options) {
    return contains(GetWebPage(address, options), kLoginMarker);
}

} // namespace kv
