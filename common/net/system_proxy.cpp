/*
 * Works out which proxies the programs' HTTP requests take. The proxy environment variables come
 * first; otherwise GNOME's settings are used, read as a gsettings listing once and kept until
 * reloadSystemProxy. curlProxiesFor turns the settings into an ordered list of libcurl proxy URLs
 * for one request, with "" standing for direct: in Manual mode from the http or https entry and
 * the bypass patterns, in Auto mode from the registered auto-config resolver's answer as parsed by
 * curlProxiesFromPac. engineSwitches gives the same settings as command-line switches for the
 * browser engine. readLock guards the cached GNOME settings and resolverLock guards the resolver.
 */
#include "common/net/system_proxy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace kv::net {

namespace {

// Passing unsigned char to tolower keeps bytes above 127 defined; only ASCII letters change.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// "http://user@host:port/" → "host:port"; a bare "host:port" stays.
std::string hostPort(std::string_view value) {
    value = trim(value);
    if (const auto scheme = value.find("://"); scheme != std::string_view::npos)
        value.remove_prefix(scheme + 3);
    if (const auto at = value.rfind('@'); at != std::string_view::npos)
        value.remove_prefix(at + 1);
    if (const auto slash = value.find('/'); slash != std::string_view::npos)
        value = value.substr(0, slash);
    return std::string(value);
}

// Commas, spaces, and semicolons all separate items, and empty items are dropped: "a, b;;c" gives
// a, b, c.
std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> items;
    std::string item;
    for (char c : text) {
        if (c == ',' || c == ' ' || c == ';') {
            if (!item.empty())
                items.push_back(std::move(item));
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty())
        items.push_back(std::move(item));
    return items;
}

// A GVariant text as gsettings prints it: 'text', a number, or ['a', 'b'].
std::string unquote(std::string_view value) {
    value = trim(value);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// "@as []" is how gsettings prints an empty typed array. Items are the texts between successive
// pairs of quotes: "['localhost', '::1']" gives two items.
std::vector<std::string> stringArray(std::string_view value) {
    value = trim(value);
    if (value.starts_with("@as "))
        value.remove_prefix(4);
    std::vector<std::string> items;
    if (value.size() < 2 || value.front() != '[' || value.back() != ']')
        return items;
    value = value.substr(1, value.size() - 2);
    std::size_t start = 0;
    while ((start = value.find('\'', start)) != std::string_view::npos) {
        const std::size_t end = value.find('\'', start + 1);
        if (end == std::string_view::npos)
            break;
        items.emplace_back(value.substr(start + 1, end - start - 1));
        start = end + 1;
    }
    return items;
}

std::string hostOf(std::string_view url) {
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos)
        url.remove_prefix(at + 1);
    if (url.starts_with('[')) // [::1]:8080
        return lower(url.substr(1, url.find(']') - 1));
    return lower(url.substr(0, url.rfind(':') == std::string_view::npos ? url.size()
                                                                         : url.rfind(':')));
}

// A textual test only; no name is resolved, so a name that merely resolves to loopback does not
// count.
bool isLoopback(std::string_view host) {
    return host == "localhost" || host.ends_with(".localhost") || host == "::1" ||
           host.starts_with("127.");
}

std::mutex readLock;
// Set even when reading the listing fails, so a failed read is not retried until
// reloadSystemProxy.
bool gnomeRead = false;
std::optional<ProxySettings> gnome;

// Copied out under the lock, so a resolver replaced meanwhile still finishes
// the call it is in.
std::mutex resolverLock;
std::shared_ptr<const PacResolver> pacResolver;

std::shared_ptr<const PacResolver> currentPacResolver() {
    std::lock_guard lock(resolverLock);
    return pacResolver;
}

// "host", "host:port", "[v6]" or "[v6]:port", with the port added when
// missing; nothing when it is anything else (a script's answer is not
// trusted to be well formed).
std::optional<std::string> proxyAddress(std::string_view text, int defaultPort) {
    std::string_view host = text, port;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close == 1)
            return std::nullopt;
        host = text.substr(0, close + 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            port = rest.substr(1);
        }
        for (char c : host.substr(1, host.size() - 2))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return std::nullopt;
    } else {
        if (const auto colon = text.find(':'); colon != std::string_view::npos) {
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
        }
        if (host.empty())
            return std::nullopt;
        for (char c : host)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
                return std::nullopt;
    }
    int number = defaultPort;
    if (!port.empty() || text.ends_with(':')) {
        // At most five digits keep number within int before the range check; 99999 is the largest
        // that reaches it.
        if (port.empty() || port.size() > 5)
            return std::nullopt;
        number = 0;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number < 1 || number > 65535)
            return std::nullopt;
    }
    return std::string(host) + ":" + std::to_string(number);
}

} // namespace

ProxySettings fromEnvironment(const Lookup& variable) {
    // The lowercase name is tried first; an empty value counts as unset, so an empty http_proxy
    // lets HTTP_PROXY through.
    const auto get = [&](const char* lowerName, const char* upperName) {
        auto value = variable(lowerName);
        if (!value || value->empty())
            value = variable(upperName);
        return value && !value->empty() ? *value : std::string();
    };
    ProxySettings s;
    const std::string all = get("all_proxy", "ALL_PROXY");
    s.http = hostPort(get("http_proxy", "HTTP_PROXY"));
    s.https = hostPort(get("https_proxy", "HTTPS_PROXY"));
    // all_proxy fills only the schemes that have no proxy of their own.
    if (s.http.empty())
        s.http = hostPort(all);
    if (s.https.empty())
        s.https = hostPort(all);
    // Mode Manual is set only below, so environment variables that name no proxy never give
    // Manual, and no_proxy alone is ignored.
    if (s.http.empty() && s.https.empty())
        return {};
    s.mode = ProxySettings::Mode::Manual;
    s.bypass = splitList(get("no_proxy", "NO_PROXY"));
    s.source = "environment";
    return s;
}

std::optional<ProxySettings> fromGsettings(std::string_view listing) {
    std::string mode;
    std::string autoconfig, httpHost, httpsHost;
    int httpPort = 0, httpsPort = 0;
    bool sameProxy = false;
    std::vector<std::string> ignore;
    // Only the mode key sets this, so a listing without org.gnome.system.proxy mode gives nothing
    // and systemProxy keeps the environment's result.
    bool any = false;
    while (!listing.empty()) {
        const std::size_t end = listing.find('\n');
        std::string_view line = listing.substr(0, end);
        listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
        // "org.gnome.system.proxy.http host '10.0.0.1'"
        const std::size_t a = line.find(' ');
        const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
        if (b == std::string_view::npos)
            continue;
        const std::string_view schema = line.substr(0, a);
        const std::string_view key = line.substr(a + 1, b - a - 1);
        const std::string_view value = line.substr(b + 1);
        // atoi gives 0 for text that is not a number, which the port > 0 checks below reject.
        const auto number = [&] { return std::atoi(std::string(trim(value)).c_str()); };
        if (schema == "org.gnome.system.proxy") {
            if (key == "mode") {
                mode = unquote(value);
                any = true;
            } else if (key == "autoconfig-url") {
                autoconfig = unquote(value);
            } else if (key == "ignore-hosts") {
                ignore = stringArray(value);
            } else if (key == "use-same-proxy") {
                sameProxy = trim(value) == "true";
            }
        } else if (schema == "org.gnome.system.proxy.http") {
            if (key == "host")
                httpHost = unquote(value);
            else if (key == "port")
                httpPort = number();
        } else if (schema == "org.gnome.system.proxy.https") {
            if (key == "host")
                httpsHost = unquote(value);
            else if (key == "port")
                httpsPort = number();
        }
    }
    if (!any)
        return std::nullopt;
    ProxySettings s;
    s.source = "GNOME";
    s.bypass = ignore;
    // A proxy needs both a host and a positive port. use-same-proxy copies the http proxy only
    // when no https host and port are set.
    if (mode == "manual") {
        if (!httpHost.empty() && httpPort > 0)
            s.http = httpHost + ":" + std::to_string(httpPort);
        if (!httpsHost.empty() && httpsPort > 0)
            s.https = httpsHost + ":" + std::to_string(httpsPort);
        else if (sameProxy)
            s.https = s.http;
        s.mode = s.http.empty() && s.https.empty() ? ProxySettings::Mode::Direct
                                                   : ProxySettings::Mode::Manual;
    } else if (mode == "auto" && !autoconfig.empty()) {
        s.mode = ProxySettings::Mode::Auto;
        s.pacUrl = autoconfig;
    }
    // Modes other than manual and auto, and auto without a script address, keep the default mode;
    // in Direct the bypass list is dropped.
    if (s.mode == ProxySettings::Mode::Direct)
        s.bypass.clear();
    return s;
}

// Environment variables win over GNOME. GNOME's listing is read once under readLock; if it cannot
// be read or parsed, the environment's result is returned.
ProxySettings systemProxy() {
    ProxySettings s = fromEnvironment([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
    if (s.mode != ProxySettings::Mode::Direct)
        return s;
    std::lock_guard lock(readLock);
    if (!gnomeRead) {
        gnomeRead = true;
        if (const auto listing = detail::readGsettingsListing())
            gnome = fromGsettings(*listing);
    }
    return gnome ? *gnome : s;
}

void reloadSystemProxy() {
    std::lock_guard lock(readLock);
    gnomeRead = false;
    gnome.reset();
}

bool bypasses(const ProxySettings& settings, std::string_view hostText) {
    const std::string host = lower(hostText);
    if (isLoopback(host))
        return true;
    for (const std::string& raw : settings.bypass) {
        std::string pattern = lower(trim(raw));
        if (pattern.empty())
            continue;
        if (pattern == "*")
            return true;
        if (pattern.starts_with("*."))
            pattern.erase(0, 1); // "*.example.com" → ".example.com"
        if (pattern.starts_with('.')) {
            if (host.ends_with(pattern) || host == pattern.substr(1))
                return true;
        } else if (host == pattern || host.ends_with("." + pattern)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> curlProxiesFor(const ProxySettings& settings, std::string_view url) {
    const std::string host = hostOf(url);
    if (settings.mode == ProxySettings::Mode::Auto) {
        // As for the engine, which gets only the script: the user's
        // exceptions belong to the manual setting, loopback never leaves.
        const auto resolver = currentPacResolver();
        if (isLoopback(host) || !resolver || !*resolver)
            return {""};
        std::optional<std::string> answer;
        try {
            // The script gets a trimmed URL (pacScriptUrl), not the full one.
            answer = (*resolver)(settings.pacUrl, pacScriptUrl(url), host);
        } catch (const std::exception&) {
            answer.reset(); // a failed script means direct, as for no script
        }
        std::vector<std::string> proxies =
            answer ? curlProxiesFromPac(*answer) : std::vector<std::string>{};
        if (proxies.empty())
            proxies.push_back("");
        return proxies;
    }
    if (settings.mode != ProxySettings::Mode::Manual || bypasses(settings, host))
        return {""};
    const bool secure = lower(url.substr(0, 6)) == "https:";
    const std::string& proxy = secure ? settings.https : settings.http;
    return {proxy.empty() ? std::string() : "http://" + proxy};
}

void setPacResolver(PacResolver resolver) {
    // An empty function is stored as null, which curlProxiesFor treats as no resolver. The copy is
    // made before taking the lock so the lock only covers the swap.
    auto next = resolver ? std::make_shared<const PacResolver>(std::move(resolver)) : nullptr;
    std::lock_guard lock(resolverLock);
    pacResolver = std::move(next);
}

std::vector<std::string> curlProxiesFromPac(std::string_view answer) {
    std::vector<std::string> proxies;
    while (!answer.empty()) {
        const std::size_t end = answer.find(';');
        const std::string_view entry = trim(answer.substr(0, end));
        answer.remove_prefix(end == std::string_view::npos ? answer.size() : end + 1);
        std::size_t blank = 0;
        while (blank < entry.size() && !std::isspace(static_cast<unsigned char>(entry[blank])))
            ++blank;
        const std::string type = lower(entry.substr(0, blank));
        const std::string_view where = trim(entry.substr(blank));
        if (type == "direct") {
            if (where.empty())
                proxies.emplace_back();
            continue;
        }
        struct Kind {
            const char* type;
            const char* scheme;
            int port;
        };
        // SOCKS alone is version 4, as the engine reads it; libcurl
        // resolves the name itself for socks4 and leaves it to the proxy for
        // socks5h, again as the engine does.
        static constexpr Kind kinds[] = {{"proxy", "http", 80},     {"http", "http", 80},
                                         {"https", "https", 443},   {"socks", "socks4", 1080},
                                         {"socks4", "socks4", 1080}, {"socks5", "socks5h", 1080}};
        for (const Kind& kind : kinds) {
            if (type != kind.type)
                continue;
            if (const auto address = proxyAddress(where, kind.port))
                proxies.push_back(std::string(kind.scheme) + "://" + *address);
            // The first matching type ends the search even when its address was rejected.
            break;
        }
    }
    return proxies;
}

std::string pacScriptUrl(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::string(url);
    const std::string scheme = lower(url.substr(0, schemeEnd));
    std::string_view rest = url.substr(schemeEnd + 3);
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view tail = rest.substr(authorityEnd);
    tail = tail.substr(0, tail.find('#'));
    if (scheme == "https" || tail.empty())
        tail = "/";
    return scheme + "://" + lower(authority) + std::string(tail);
}

// Manual with http "p:3128" and https "q:443" gives "--proxy-server=http=p:3128;https=q:443", plus
// a bypass list joined by ';' when there are patterns. Direct gives no switches.
std::vector<std::string> engineSwitches(const ProxySettings& settings) {
    std::vector<std::string> switches;
    if (settings.mode == ProxySettings::Mode::Auto) {
        switches.push_back("--proxy-pac-url=" + settings.pacUrl);
    } else if (settings.mode == ProxySettings::Mode::Manual) {
        std::string server;
        if (!settings.http.empty())
            server += "http=" + settings.http;
        if (!settings.https.empty())
            server += (server.empty() ? "" : ";") + std::string("https=") + settings.https;
        switches.push_back("--proxy-server=" + server);
        std::string list;
        for (const std::string& pattern : settings.bypass)
            list += (list.empty() ? "" : ";") + pattern;
        if (!list.empty())
            switches.push_back("--proxy-bypass-list=" + list);
    }
    return switches;
}

} // namespace kv::net
