#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Where the configured recruitment server is: the one origin that resumes go
// to and the one host (with its subdomains) that sees the identification
// header. Texts are UTF-8.
namespace kv {

struct UrlOrigin {
    std::string scheme; // lower case
    std::string host;   // lower case, IPv6 without brackets, no trailing dot
    int port = 0;       // the scheme's default when the address names none; 0 unknown
    bool operator==(const UrlOrigin&) const = default;
};

// The origin of an absolute address ("scheme://[user@]host[:port]/..."); nothing
// when it has no scheme and host (about:blank, data:, a relative path) or a
// port that is not a number.
std::optional<UrlOrigin> urlOrigin(std::string_view url);

// The origin of the address stored under "server"/"host": blanks around it
// dropped, and one without a scheme taken as an http address, as the engine
// loads it.
std::optional<UrlOrigin> serverOrigin(std::string_view storedAddress);

// Whether the page's address is on the stored server's origin.
bool onServerOrigin(std::string_view pageUrl, std::string_view storedAddress);

// Whether a request to requestHost goes to the server's host: the same host or
// a subdomain of it (never for an IP address: "x.10.0.0.1" is no part of it).
bool isServerHost(std::string_view requestHost, std::string_view serverHost);

// The server's host, shared with the engine's threads: set on the
// user-interface thread, asked on any thread.
class ServerHost {
  public:
    // Takes the host of the stored address; none when it has no host.
    void setAddress(std::string_view storedAddress);
    std::string host() const;
    // False for every host while none is set.
    bool carriesHeader(std::string_view requestHost) const;

  private:
    mutable std::mutex mutex_;
    std::string host_;
};

} // namespace kv
