// An auto-config script's answer as libcurl takes it, and the resolver a
// program registers, asked in Auto mode only and never for this machine.
#include "common/net/system_proxy.h"

#include <gtest/gtest.h>

#include <stdexcept>

using kv::net::ProxySettings;
using Strings = std::vector<std::string>;

namespace {

TEST(PacAnswer, EntriesInOrderAndOnlyUsableOnes) {
    struct Case {
        const char* answer;
        Strings proxies;
    };
    const Case cases[] = {
        {"DIRECT", {""}},
        {"PROXY proxy.example:3128", {"http://proxy.example:3128"}},
        {"PROXY a:1; SOCKS b:2; DIRECT", {"http://a:1", "socks4://b:2", ""}},
        {"  proxy   a:1 ;;  direct  ", {"http://a:1", ""}},
        {"HTTP a:1;HTTPS b:2;SOCKS4 c:3;SOCKS5 d:4",
         {"http://a:1", "https://b:2", "socks4://c:3", "socks5h://d:4"}},
        // The port each kind is reached on by default, not libcurl's 1080.
        {"PROXY a; HTTPS b; SOCKS c", {"http://a:80", "https://b:443", "socks4://c:1080"}},
        {"PROXY [::1]:8080; PROXY [fe80::1]", {"http://[::1]:8080", "http://[fe80::1]:80"}},
        {"PROXY 10.0.0.1:65535", {"http://10.0.0.1:65535"}},
        // Malformed or unknown entries are passed over.
        {"QUIC q:1; PROXY a:1", {"http://a:1"}},
        {"PROXY; PROXY a:0; PROXY a:65536; PROXY a:x; PROXY a:; DIRECT", {""}},
        {"PROXY http://a:1/; PROXY a b:1; PROXY a@b:1; PROXY [::1; PROXY [zz]:1", {}},
        {"DIRECT a:1", {}},
        {"", {}},
        {"garbage", {}},
        {";;;", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::net::curlProxiesFromPac(c.answer), c.proxies) << c.answer;
}

TEST(PacAnswer, TheAddressAScriptSees) {
    struct Case {
        const char* url;
        const char* seen;
    };
    const Case cases[] = {
        {"http://Recruit.Example.com:8080/login?x=1#top", "http://recruit.example.com:8080/login?x=1"},
        {"http://user:secret@host.example/p", "http://host.example/p"},
        {"https://bank.example/account/42?token=s", "https://bank.example/"},
        {"HTTPS://u@Bank.Example:8443", "https://bank.example:8443/"},
        {"http://host.example", "http://host.example/"},
        {"http://host.example?q", "http://host.example?q"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::net::pacScriptUrl(c.url), c.seen) << c.url;
}

class PacResolverRegistration : public ::testing::Test {
protected:
    struct Call {
        std::string pacUrl, url, host;
    };
    std::vector<Call> calls;
    ProxySettings automatic;

    void SetUp() override {
        automatic.mode = ProxySettings::Mode::Auto;
        automatic.pacUrl = "http://wpad.example/proxy.pac";
        automatic.bypass = {"*.corp.example"};
    }
    void TearDown() override { kv::net::setPacResolver({}); }

    void answer(std::optional<std::string> text) {
        kv::net::setPacResolver([this, text](const std::string& pacUrl, const std::string& url,
                                             const std::string& host) {
            calls.push_back({pacUrl, url, host});
            return text;
        });
    }
};

TEST_F(PacResolverRegistration, AutoModeAsksTheResolver) {
    EXPECT_EQ(kv::net::curlProxiesFor(automatic, "http://a.example/").front(), "") << "no resolver yet";

    answer("SOCKS5 s:1; PROXY p:2; DIRECT");
    EXPECT_EQ(kv::net::curlProxiesFor(automatic, "https://u@Jobs.Example/x?y").front(), "socks5h://s:1");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].pacUrl, "http://wpad.example/proxy.pac");
    EXPECT_EQ(calls[0].url, "https://jobs.example/");
    EXPECT_EQ(calls[0].host, "jobs.example");
    EXPECT_EQ(kv::net::curlProxiesFor(automatic, "http://a.example/"),
              (Strings{"socks5h://s:1", "http://p:2", ""}));
    // The manual setting's exceptions are not the script's: it decides.
    EXPECT_EQ(kv::net::curlProxiesFor(automatic, "http://hr.corp.example/").front(), "socks5h://s:1");

    // This machine never goes through a proxy, and the script is not asked.
    calls.clear();
    for (const char* local : {"http://127.0.0.1:8080/", "http://localhost/", "http://[::1]/"})
        EXPECT_EQ(kv::net::curlProxiesFor(automatic, local).front(), "") << local;
    EXPECT_TRUE(calls.empty());

    // Nor is it asked outside Auto mode.
    ProxySettings manual;
    manual.mode = ProxySettings::Mode::Manual;
    manual.http = "m:3";
    EXPECT_EQ(kv::net::curlProxiesFor(manual, "http://a.example/"), Strings{"http://m:3"});
    EXPECT_EQ(kv::net::curlProxiesFor(ProxySettings{}, "http://a.example/"), Strings{""});
    EXPECT_TRUE(calls.empty());
}

TEST_F(PacResolverRegistration, AFailedOrUselessAnswerIsDirect) {
    for (const std::optional<std::string>& text :
         {std::optional<std::string>(), std::optional<std::string>("nonsense"),
          std::optional<std::string>("")}) {
        answer(text);
        EXPECT_EQ(kv::net::curlProxiesFor(automatic, "http://a.example/"), Strings{""})
            << text.value_or("(none)");
    }
    kv::net::setPacResolver([](const std::string&, const std::string&,
                               const std::string&) -> std::optional<std::string> {
        throw std::runtime_error("resolver failed");
    });
    EXPECT_EQ(kv::net::curlProxiesFor(automatic, "http://a.example/").front(), "");
}

} // namespace
