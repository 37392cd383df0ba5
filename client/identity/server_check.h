#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kv {

// Limits of the server-page check. A server that accepts the connection and
// never answers must not freeze the client, which runs the check before any
// window is on screen.
struct WebPageOptions {
    std::chrono::milliseconds connectTimeout{10'000};
    // Abort when nothing at all arrives for this long (whole seconds, at least 1).
    std::chrono::seconds stallTimeout{30};
    // Builds the identification token; default buildClientToken.
    std::function<std::string()> token;
    // Set from another thread to give up: the request ends within about a
    // second and the check fails. A window that runs the check on a worker
    // thread uses it when the user cancels.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

// The page text of every failed fetch: "404页面不存在" in the ANSI code page.
std::string pageNotFoundText();

// One plain-HTTP/1.1 GET of the address with the header line "kelvara:<token>".
// Redirects are not followed; anything but a 2xx answer, an https or other
// non-http address, a broken connection or a time limit gives
// pageNotFoundText(). The body is taken as UTF-8 and converted to the ANSI
// code page; a body that is not well-formed UTF-8 gives an empty text.
std::string GetWebPage(const std::string& address, const WebPageOptions& options = {});

// The page of the address holds "loginbox_content" and "企业版" (ANSI).
bool IsHunterServerUrl(const std::string& address, const WebPageOptions& options = {});

// The page of the address holds "loginbox_content", whatever else it holds.
// Makes its own request.
bool IsNotEnterpriseHunterServerUrl(const std::string& address, const WebPageOptions& options = {});

} // namespace kv
