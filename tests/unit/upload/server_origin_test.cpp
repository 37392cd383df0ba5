/*
 * Tests address parsing and the checks that decide whether a page or request belongs to the
 * configured server. urlOrigin gives the scheme, lowercased host and port, and the other checks
 * are tested against it: onServerOrigin matches a page to a stored address, isServerHost matches a
 * request host to the server host or its subdomains, and ServerHost keeps the host from the last
 * address it was given.
 */
#include "client/upload/server_origin.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerOrigin, SchemeHostAndPortOfAnAddress) {
    struct Case {
        std::string url;
        bool valid;
        std::string scheme, host;
        int port;
    };
    // The cases show that user info is dropped, a trailing dot is removed from the host, IPv6
    // brackets are stripped, the default port is 80 or 443 by scheme, and a port that is not a
    // number or is above 65535, a host that is missing, or a scheme that is not http or https
    // gives no origin.
    const Case cases[] = {
        {"http://192.168.1.5/login", true, "http", "192.168.1.5", 80},
        {"HTTP://Srv.Example:8080/app?x=1#y", true, "http", "srv.example", 8080},
        {"https://srv/", true, "https", "srv", 443},
        {"http://user:pw@srv:81/", true, "http", "srv", 81},
        {"http://srv.:80", true, "http", "srv", 80},
        {"http://[::1]:8080/x", true, "http", "::1", 8080},
        // The engine reads a backslash as a slash: it ends the host.
        {"http://srv\\evil.example/", true, "http", "srv", 80},
        {"http://evil.example\\@srv/", true, "http", "evil.example", 80},
        {"about:blank", false, "", "", 0},
        {"data:text/html,<p>x</p>", false, "", "", 0},
        {"http://", false, "", "", 0},
        {"http://srv:port/", false, "", "", 0},
        {"http://srv:99999/", false, "", "", 0},
        {"", false, "", "", 0},
    };
    for (const auto& c : cases) {
        const auto origin = kv::urlOrigin(c.url);
        // ASSERT ends the test when validity differs, so the fields are read only when an origin
        // was expected and found.
        ASSERT_EQ(origin.has_value(), c.valid) << c.url;
        if (!origin)
            continue;
        EXPECT_EQ(origin->scheme, c.scheme) << c.url;
        EXPECT_EQ(origin->host, c.host) << c.url;
        EXPECT_EQ(origin->port, c.port) << c.url;
    }
}

TEST(ServerOrigin, OnlyThePageOnTheStoredServersOriginCounts) {
    struct Case {
        std::string page, stored;
        bool same;
    };
    const Case cases[] = {
        {"http://127.0.0.1:18765/main?user=demo", "http://127.0.0.1:18765/login", true},
        {"http://srv/app/main", "  http://SRV:80/login ", true}, // as typed, blanks and all
        {"http://srv:8080/main", "srv:8080/login", true},        // stored without a scheme
        {"http://localhost:18765/main", "http://127.0.0.1:18765/login", false},
        {"http://127.0.0.1:18766/main", "http://127.0.0.1:18765/login", false},
        {"https://srv/main", "http://srv/login", false},
        {"http://a.srv/main", "http://srv/login", false},
        {"http://srv.evil.example/main", "http://srv/login", false},
        {"http://srv/main", "http://", false}, // nothing configured
        {"http://srv/main", "", false},
        {"about:blank", "http://srv/login", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::onServerOrigin(c.page, c.stored), c.same) << c.page << " / " << c.stored;
}

TEST(ServerOrigin, TheHeaderGoesToTheServersHostAndItsSubdomains) {
    struct Case {
        std::string request, server;
        bool carries;
    };
    // The match ignores case and a trailing dot. A subdomain must end at a dot, so evilsrv.example
    // fails, and an empty host on either side never matches.
    const Case cases[] = {
        {"srv.example", "srv.example", true},
        {"SRV.example.", "srv.example", true},
        {"img.srv.example", "srv.example", true},
        {"a.b.srv.example", "srv.example", true},
        {"evilsrv.example", "srv.example", false},
        {"srv.example.evil", "srv.example", false},
        {"example", "srv.example", false},
        {"cdn.example.com", "srv.example", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"x.127.0.0.1", "127.0.0.1", false}, // no subdomains of an address
        {"localhost", "127.0.0.1", false},
        {"::1", "::1", true},
        {"", "srv", false},
        {"srv", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::isServerHost(c.request, c.server), c.carries)
            << c.request << " / " << c.server;
}

TEST(ServerOrigin, TheSharedHostFollowsTheStoredAddress) {
    kv::ServerHost host;
    EXPECT_FALSE(host.carriesHeader("srv")); // nothing before an address is known
    host.setAddress(" http://Srv:8080/login ");
    EXPECT_EQ(host.host(), "srv");
    EXPECT_TRUE(host.carriesHeader("srv"));
    EXPECT_TRUE(host.carriesHeader("api.srv"));
    // An address with no host clears the stored host, so the header stops being carried.
    host.setAddress("http://");
    EXPECT_FALSE(host.carriesHeader("srv"));
    EXPECT_FALSE(host.carriesHeader(""));
}

} // namespace
