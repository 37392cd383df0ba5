#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::net {

// The proxy the user has set for the whole desktop, as both programs take it:
// the environment first (http_proxy, https_proxy, no_proxy, in either case),
// then GNOME's settings (org.gnome.system.proxy). Loopback addresses always go
// direct, as the browser engine does on its own.
struct ProxySettings {
    enum class Mode { Direct, Manual, Auto };
    Mode mode = Mode::Direct;
    std::string http;  // "host:port" for http addresses; empty: direct
    std::string https; // the same for https addresses
    std::vector<std::string> bypass; // hosts, ".suffix" / "*.suffix", addresses
    std::string pacUrl;              // Auto: the proxy auto-config script's address
    std::string source;              // "environment", "GNOME", or empty

    bool operator==(const ProxySettings&) const = default;
};

using Lookup = std::function<std::optional<std::string>(const char* name)>;
ProxySettings fromEnvironment(const Lookup& variable);

// From the lines `gsettings list-recursively org.gnome.system.proxy` prints;
// nothing when they hold no "mode" line (no such schema, no GNOME).
std::optional<ProxySettings> fromGsettings(std::string_view listing);

// The desktop's settings: the environment as it is now, else GNOME's, which
// are read once per process (gsettings runs once); on Windows only the
// environment counts.
ProxySettings systemProxy();
// Reads GNOME's settings again at the next call (tests).
void reloadSystemProxy();

// Whether requests to host go direct: loopback, or a bypass pattern.
bool bypasses(const ProxySettings& settings, std::string_view host);

// The proxies to try for url, in order, as libcurl takes them in
// CURLOPT_PROXY: "http://host:port", or "" for direct, which also keeps
// libcurl from reading the environment on its own. Outside Auto mode there is
// one. In Auto mode they are the usable entries of the auto-config script's
// answer, from the registered resolver; without one, or when the script
// fails, direct. Never empty.
std::vector<std::string> curlProxiesFor(const ProxySettings& settings, std::string_view url);

// Auto-config scripts are JavaScript, which this library cannot run: a
// program that can registers a resolver. It gets the script's address, the
// address asked for (as pacScriptUrl gives it) and its host, and returns the
// script's answer ("PROXY a:3128; DIRECT"), or nothing when the script could
// not be fetched or run. It may be called on any thread. An empty function
// removes it.
using PacResolver = std::function<std::optional<std::string>(
    const std::string& pacUrl, const std::string& url, const std::string& host)>;
void setPacResolver(PacResolver resolver);

// A script's answer as libcurl proxies, in its order: PROXY/HTTP, HTTPS,
// SOCKS/SOCKS4 and SOCKS5 entries, "" for DIRECT. Entries libcurl cannot use
// or that are malformed are left out; empty when none is usable.
std::vector<std::string> curlProxiesFromPac(std::string_view answer);

// The address a script sees: without credentials or fragment, and for https
// only up to the host (the path is the user's business, not the script's).
std::string pacScriptUrl(std::string_view url);

// The browser engine's command-line switches for the settings (empty when
// direct): --proxy-server, --proxy-bypass-list, --proxy-pac-url.
std::vector<std::string> engineSwitches(const ProxySettings& settings);

namespace detail {
// The GNOME half: gsettings' listing, or nothing where it cannot run.
std::optional<std::string> readGsettingsListing();
} // namespace detail

} // namespace kv::net
