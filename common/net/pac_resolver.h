#pragma once
// Proxy auto-config for the programs' own HTTP requests: the script the
// desktop names is fetched and its FindProxyForURL run in Qt's JavaScript
// engine, so libcurl takes the proxies the browser engine takes. Registered
// with kv_net (setPacResolver) by each program's main.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kv::net {

// What the script's helper functions learn of the world.
struct PacHost {
    // A name's IPv4 address as text (dnsResolve, isResolvable, isInNet);
    // nothing when it has none.
    std::function<std::optional<std::string>(const std::string& name)> resolve;
    // This machine's address (myIpAddress).
    std::function<std::string()> myAddress;
    // Milliseconds since the epoch (weekdayRange, dateRange, timeRange).
    std::function<std::int64_t()> now;
};
// The name service, the network interfaces and the clock.
PacHost systemPacHost();

struct PacOutcome {
    std::optional<std::string> answer; // what FindProxyForURL returned
    std::string error;                 // why there is no answer
};

// Runs script and then FindProxyForURL(url, host) in an engine of its own,
// on the calling thread; a script still running after limit is stopped.
// Never throws: a script that does not load, throws, or answers anything but
// text gives an error.
PacOutcome runPacScript(const std::string& script, const std::string& url,
                        const std::string& host, std::chrono::milliseconds limit,
                        const PacHost& world = systemPacHost());

struct PacScript {
    std::optional<std::string> text;
    std::string error; // why there is no text
};
// The script at address (http, https or file), fetched direct: the proxy it
// would name is not known yet.
PacScript fetchPacScript(const std::string& address, std::chrono::milliseconds limit);

struct PacOptions {
    std::chrono::milliseconds fetchLimit{5000};
    std::chrono::milliseconds runLimit{2000};
    // How long a fetched script is used before it is fetched again, and how
    // long a failed fetch stands before the next try.
    std::chrono::seconds keep{300};
    std::chrono::seconds keepFailure{30};
};

// Makes kv_net's curlProxiesFor run the desktop's script in Auto mode. Every
// failure is reported on standard error and means direct.
void installPacResolver(const PacOptions& options = {});
// Forgets the scripts fetched so far (a test serving another one).
void forgetPacScripts();

} // namespace kv::net
