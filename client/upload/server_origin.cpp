#include "client/upload/server_origin.h"

#include <algorithm>
#include <cctype>

namespace kv {

namespace {

// Lower-cases ASCII letters only, whatever the locale; every other byte, UTF-8 ones included,
// passes unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// Blanks and control characters around a typed address, as the engine drops them.
std::string_view trimmed(std::string_view text) {
    // Bytes up to 0x20 are space and control characters. The unsigned cast keeps UTF-8 bytes, 0x80
    // and above, from reading as negative and being stripped.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    return text;
}

// A scheme starts with a letter and goes on with letters, digits, '+', '-' or '.', so "http"
// passes while "1x" and "a b" do not.
bool isSchemeText(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front())))
        return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

int defaultPort(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return 0;
}

std::string normalHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    return lowered(host);
}

bool isIpAddress(std::string_view host) {
    if (host.find(':') != std::string_view::npos)
        return true; // IPv6
    return !host.empty() && std::all_of(host.begin(), host.end(),
                                        [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

} // namespace

std::optional<UrlOrigin> urlOrigin(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || !isSchemeText(url.substr(0, schemeEnd)))
        return std::nullopt;
    UrlOrigin origin;
    origin.scheme = lowered(url.substr(0, schemeEnd));
    // The authority ends where the path, query or fragment begins; the engine
    // reads a backslash as a slash there.
    std::string_view authority = url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    // A bracketed IPv6 host: [::1]:8080 gives host [::1] and port 8080. Anything other than ':'
    // after the ']' rejects the address.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return std::nullopt;
        port = rest.empty() ? rest : rest.substr(1);
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    origin.host = normalHost(host);
    if (origin.host.empty())
        return std::nullopt;
    // An empty port, as in "host:", also takes the scheme's default.
    if (port.empty()) {
        origin.port = defaultPort(origin.scheme);
    } else {
        const bool digits =
            std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
        // At most five digits keeps stoi within int and never throwing; 65536 to 99999 pass this
        // check and fail the range check below.
        if (port.size() > 5 || !digits)
            return std::nullopt;
        origin.port = std::stoi(std::string(port));
        if (origin.port > 65535)
            return std::nullopt;
    }
    return origin;
}

std::optional<UrlOrigin> serverOrigin(std::string_view storedAddress) {
    const std::string_view address = trimmed(storedAddress);
    const std::size_t schemeEnd = address.find("://");
    if (schemeEnd != std::string_view::npos && isSchemeText(address.substr(0, schemeEnd)))
        return urlOrigin(address);
    return urlOrigin("http://" + std::string(address));
}

bool onServerOrigin(std::string_view pageUrl, std::string_view storedAddress) {
    const auto page = urlOrigin(pageUrl);
    const auto server = serverOrigin(storedAddress);
    return page && server && *page == *server;
}

bool isServerHost(std::string_view requestHost, std::string_view serverHost) {
    const std::string request = normalHost(requestHost);
    const std::string server = normalHost(serverHost);
    // An empty server host matches nothing, which is how an unset ServerHost answers false.
    if (server.empty() || request.empty())
        return false;
    if (request == server)
        return true;
    // Example: a.example.com matches example.com, because it is longer by more than one, ends with
    // it and has '.' just before it. badexample.com fails the dot test.
    return !isIpAddress(server) && request.size() > server.size() + 1 &&
           request.ends_with(server) && request[request.size() - server.size() - 1] == '.';
}

void ServerHost::setAddress(std::string_view storedAddress) {
    // The address is parsed before the lock is taken, so the lock covers only the assignment.
    const auto origin = serverOrigin(storedAddress);
    std::lock_guard lock(mutex_);
    host_ = origin ? origin->host : std::string();
}

std::string ServerHost::host() const {
    std::lock_guard lock(mutex_);
    return host_;
}

bool ServerHost::carriesHeader(std::string_view requestHost) const {
    std::lock_guard lock(mutex_);
    return isServerHost(requestHost, host_);
}

} // namespace kv
