// The desktop's proxy as both programs read it: the environment, GNOME's
// settings (through gsettings and its keyfile backend), and the choice per
// address for the HTTP client and the engine.
#include "common/net/system_proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace fs = std::filesystem;
using kv::net::ProxySettings;
using Mode = ProxySettings::Mode;

namespace {

// Hands fromEnvironment a lookup over the given map instead of the process environment, so each
// case sees exactly its own variables; a name missing from the map answers std::nullopt, as an
// unset variable would.
ProxySettings fromVariables(const std::map<std::string, std::string>& vars) {
    return kv::net::fromEnvironment([&](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
}

// As `gsettings list-recursively org.gnome.system.proxy` prints it.
std::string gnomeListing(const std::string& mode, const std::string& httpHost, int httpPort,
                         const std::string& autoconfig = "") {
    // Only the mode, the HTTP host and port and the autoconfig URL vary; ignore-hosts,
    // use-same-proxy true and the empty HTTPS host with port 0 are fixed, so each test shows which
    // of the varying keys decide the parsed result.
    return "org.gnome.system.proxy autoconfig-url '" + autoconfig +
           "'\n"
           "org.gnome.system.proxy ignore-hosts ['localhost', '*.local', 'intranet.example']\n"
           "org.gnome.system.proxy mode '" +
           mode +
           "'\n"
           "org.gnome.system.proxy use-same-proxy true\n"
           "org.gnome.system.proxy.http enabled false\n"
           "org.gnome.system.proxy.http host '" +
           httpHost + "'\norg.gnome.system.proxy.http port " + std::to_string(httpPort) +
           "\norg.gnome.system.proxy.https host ''\norg.gnome.system.proxy.https port 0\n";
}

TEST(SystemProxy, TheEnvironmentInEitherCase) {
    struct Case {
        std::map<std::string, std::string> vars;
        std::string http, https;
        std::vector<std::string> bypass;
    };
    const Case cases[] = {
        {{{"http_proxy", "http://proxy:3128/"}}, "proxy:3128", "", {}},
        {{{"HTTP_PROXY", "proxy:8080"}, {"HTTPS_PROXY", "http://user:pw@secure:443"}},
         "proxy:8080",
         "secure:443",
         {}},
        {{{"http_proxy", "lower:1"}, {"HTTP_PROXY", "upper:2"}}, "lower:1", "", {}},
        {{{"all_proxy", "every:9"}, {"no_proxy", "a.example, .b.example;c"}},
         "every:9",
         "every:9",
         {"a.example", ".b.example", "c"}},
    };
    for (const Case& c : cases) {
        const ProxySettings s = fromVariables(c.vars);
        EXPECT_EQ(s.mode, Mode::Manual) << c.http;
        EXPECT_EQ(s.http, c.http);
        EXPECT_EQ(s.https, c.https);
        EXPECT_EQ(s.bypass, c.bypass);
        EXPECT_EQ(s.source, "environment");
    }
    // A bypass list with no proxy named yields default settings, not Manual mode with only a
    // bypass list.
    EXPECT_EQ(fromVariables({{"no_proxy", "x"}}), ProxySettings{});
}

TEST(SystemProxy, GnomesSettings) {
    const auto manual = kv::net::fromGsettings(gnomeListing("manual", "10.0.0.1", 3128));
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->mode, Mode::Manual);
    EXPECT_EQ(manual->http, "10.0.0.1:3128");
    EXPECT_EQ(manual->https, "10.0.0.1:3128"); // use-same-proxy
    EXPECT_EQ(manual->bypass, (std::vector<std::string>{"localhost", "*.local", "intranet.example"}));
    EXPECT_EQ(manual->source, "GNOME");

    // In auto mode the autoconfig-url value is carried over unchanged as pacUrl.
    const auto pac = kv::net::fromGsettings(gnomeListing("auto", "", 0, "http://wpad/proxy.pac"));
    ASSERT_TRUE(pac);
    EXPECT_EQ(pac->mode, Mode::Auto);
    EXPECT_EQ(pac->pacUrl, "http://wpad/proxy.pac");

    // Three listings count as direct: mode none even with a host set, manual with an empty host
    // and port 0, and auto with an empty autoconfig URL; a direct result also drops the listing's
    // ignore-hosts.
    for (const std::string& off : {gnomeListing("none", "10.0.0.1", 3128),
                                   gnomeListing("manual", "", 0), gnomeListing("auto", "", 0)}) {
        const auto direct = kv::net::fromGsettings(off);
        ASSERT_TRUE(direct);
        EXPECT_EQ(direct->mode, Mode::Direct);
        EXPECT_TRUE(direct->bypass.empty());
    }
    // Output that is not a listing, such as gsettings' missing-schema message, or no output at
    // all, gives an empty optional rather than settings.
    EXPECT_FALSE(kv::net::fromGsettings("No such schema “org.gnome.system.proxy”\n"));
    EXPECT_FALSE(kv::net::fromGsettings(""));
}

TEST(SystemProxy, TheChoiceForEachAddress) {
    ProxySettings s;
    s.mode = Mode::Manual;
    s.http = "proxy:3128";
    s.https = "secure:443";
    s.bypass = {"*.local", ".corp.example", "intranet"};
    struct Case {
        const char* url;
        const char* curl;
    };
    const Case cases[] = {
        {"http://recruit.example.com/login", "http://proxy:3128"},
        {"https://recruit.example.com/", "http://secure:443"},
        {"HTTP://Recruit.Example.com:8080/x", "http://proxy:3128"},
        {"http://127.0.0.1:8080/", ""},
        {"http://localhost/", ""},
        {"http://[::1]:80/", ""},
        {"http://printer.local/", ""},
        {"http://corp.example/", ""},
        {"http://hr.corp.example/", ""},
        {"http://intranet:8080/", ""},
        {"http://intranet.other/", "http://proxy:3128"},
        {"http://user@host.example/", "http://proxy:3128"},
    };
    // Only the first entry of the returned list is checked; it is the proxy the client tries
    // first.
    for (const Case& c : cases)
        EXPECT_EQ(kv::net::curlProxiesFor(s, c.url).front(), c.curl) << c.url;

    // Manual settings become one --proxy-server switch with an entry per scheme, plus the bypass
    // list joined with ";".
    EXPECT_EQ(kv::net::engineSwitches(s),
              (std::vector<std::string>{"--proxy-server=http=proxy:3128;https=secure:443",
                                        "--proxy-bypass-list=*.local;.corp.example;intranet"}));
    ProxySettings pac;
    pac.mode = Mode::Auto;
    pac.pacUrl = "http://wpad/proxy.pac";
    // Auto mode gives the engine only the script's URL, while curlProxiesFor answers direct for
    // it.
    EXPECT_EQ(kv::net::engineSwitches(pac), std::vector<std::string>{"--proxy-pac-url=http://wpad/proxy.pac"});
    EXPECT_EQ(kv::net::curlProxiesFor(pac, "http://a.example/").front(), "");
    // Default settings give the engine no proxy switches at all.
    EXPECT_TRUE(kv::net::engineSwitches(ProxySettings{}).empty());
}

#ifndef _WIN32
// GNOME's settings as the desktop keeps them, through gsettings' keyfile
// backend; the environment, when set, comes first.
TEST(SystemProxy, ReadFromTheDesktop) {
    // The keyfile goes under a randomly named XDG_CONFIG_HOME, so gsettings' keyfile backend reads
    // this test's settings and not the user's. All eight proxy variables are unset in both
    // spellings, because a set variable would be chosen before GNOME's settings.
    std::random_device random;
    const fs::path config = fs::temp_directory_path() / ("kv-proxy-" + std::to_string(random()));
    fs::create_directories(config / "glib-2.0" / "settings");
    // Group names follow the schema path, so [system/proxy/http] holds
    // org.gnome.system.proxy.http, and each value is written in GVariant text, which is why
    // strings are quoted.
    std::ofstream(config / "glib-2.0" / "settings" / "keyfile")
        << "[system/proxy]\nmode='manual'\nignore-hosts=['*.internal']\n\n"
           "[system/proxy/http]\nhost='10.1.2.3'\nport=8081\n";
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        ::unsetenv(name);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Every change to the variables is followed by reloadSystemProxy() before systemProxy() is
    // read.
    kv::net::reloadSystemProxy();
    const ProxySettings gnome = kv::net::systemProxy();
    EXPECT_EQ(gnome.source, "GNOME") << "gsettings and GNOME's schemas are needed (scripts/setup)";
    EXPECT_EQ(gnome.http, "10.1.2.3:8081");
    EXPECT_EQ(gnome.bypass, std::vector<std::string>{"*.internal"});

    ::setenv("http_proxy", "http://env:1", 1);
    kv::net::reloadSystemProxy();
    EXPECT_EQ(kv::net::systemProxy().http, "env:1");
    ::unsetenv("http_proxy");
    // The variable is cleared and the settings are reloaded before the folder is removed, so no
    // later test sees this test's proxy.
    kv::net::reloadSystemProxy();
    fs::remove_all(config);
}
#endif

} // namespace
