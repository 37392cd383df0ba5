#include "client/identity/mac_address.h"
#include "client/identity/server_check.h"
#include "common/text/ansi.h"
#include "tests/support/standin_server.h"
#include "tests/unit/identity/loopback_ports.h"
#include "tests/unit/identity/scoped_variable.h"
#include "tests/support/token_decoder.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using kv::test::closedLoopbackPort;
using kv::test::FullListener;
using kv::test::ScopedVariable;

class ServerPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new kv::test::StandinServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { server_->reset(); }

    static kv::test::StandinServer* server_;
};

kv::test::StandinServer* ServerPage::server_ = nullptr;

TEST_F(ServerPage, ChecksEveryVariantOfTheServer) {
    enum class Page { Served, NotFound, Empty };
    using enum Page;
    struct Case {
        const char* name;
        const char* loginSwitch;
        const char* rootSwitch;
        const char* path;
        bool hunter;
        bool notEnterprise;
        Page page;
    };
    const Case cases[] = {
        {"enterprise login page", "", "", "/login", true, true, Served},
        {"standard edition", "no_enterprise", "", "/login", false, true, Served},
        {"only the edition", "only_enterprise", "", "/login", false, false, Served},
        {"error status", "error", "", "/login", false, false, NotFound},
        {"not UTF-8", "gbk", "", "/login", false, false, Empty},
        {"root is the login page", "", "", "/", true, true, Served},
        {"root redirects", "", "redirect", "/", false, false, NotFound},
        {"login page while root redirects", "", "redirect", "/login", true, true, Served},
        {"unknown path", "", "", "/nothing", false, false, NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_->reset();
        server_->setSwitch("recruit_login", c.loginSwitch);
        server_->setSwitch("recruit_root", c.rootSwitch);
        const std::string address = server_->url(c.path);
        EXPECT_EQ(kv::IsHunterServerUrl(address), c.hunter);
        EXPECT_EQ(kv::IsNotEnterpriseHunterServerUrl(address), c.notEnterprise);
        const std::string page = kv::GetWebPage(address);
        switch (c.page) {
        case Served:
            EXPECT_NE(page.find("<html>"), std::string::npos) << page;
            break;
        case NotFound:
            EXPECT_EQ(page, kv::pageNotFoundText());
            break;
        case Empty:
            EXPECT_EQ(page, "");
            break;
        }
        // Each call made its own request; nothing is followed or cached.
        EXPECT_EQ(server_->requestCount(c.path), 3);
        EXPECT_EQ(server_->requestCount("/login"), std::string(c.path) == "/login" ? 3 : 0);
    }
}

TEST_F(ServerPage, ThePageIsConvertedToTheAnsiCodePage) {
    const std::string page = kv::GetWebPage(server_->url("/login"));
    EXPECT_NE(page.find(kv::wideToAnsi(u"猎头管理系统 企业版")), std::string::npos) << page;
    EXPECT_NE(page, kv::pageNotFoundText());
}

TEST_F(ServerPage, UnreachableAndNonHttpAddressesFail) {
    const std::string port = std::to_string(server_->port());
    const std::string addresses[] = {
        "https://127.0.0.1:" + port + "/login",
        "ftp://127.0.0.1:" + port + "/login",
        "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/login",
        "http://",
        "",
        "127.0.0.1 :" + port + "/login",
    };
    for (const auto& address : addresses) {
        EXPECT_EQ(kv::GetWebPage(address), kv::pageNotFoundText()) << address;
        EXPECT_FALSE(kv::IsHunterServerUrl(address)) << address;
    }
    EXPECT_EQ(server_->requestCount("/login"), 0);
    EXPECT_EQ(kv::pageNotFoundText(), kv::wideToAnsi(u"404页面不存在"));
}

TEST_F(ServerPage, SurroundingBlanksAreAccepted) {
    EXPECT_TRUE(kv::IsHunterServerUrl("  " + server_->url("/login") + " \t"));
    EXPECT_EQ(server_->requestCount("/login"), 1);
}

// A proxy set for the user's other traffic must not swallow a server on this
// machine; the user's own exceptions still count.
TEST_F(ServerPage, ALoopbackServerIsNeverReachedThroughAProxy) {
    const std::string port = std::to_string(server_->port());
    bool viaLoopback = false, viaName = false, proxied = false, excepted = true;
    {
        // A proxy where nothing listens: whatever goes through it fails.
        ScopedVariable proxy("http_proxy",
                             "http://127.0.0.1:" + std::to_string(closedLoopbackPort()));
        ScopedVariable exceptions("no_proxy", "intranet.example");
        viaLoopback = kv::IsHunterServerUrl(server_->url("/login"));
        viaName = kv::IsHunterServerUrl("http://localhost:" + port + "/login");
    }
    {
        // The stand-in as the proxy: it serves a proxied request's path
        // whatever the host, so a request that went through it succeeds, and
        // one that went straight to a host that does not exist fails.
        ScopedVariable proxy("http_proxy", "http://127.0.0.1:" + port);
        ScopedVariable exceptions("no_proxy", "intranet.invalid");
        proxied = kv::IsHunterServerUrl("http://elsewhere.invalid/login");
        excepted = kv::IsHunterServerUrl("http://intranet.invalid/login");
    }
    EXPECT_TRUE(viaLoopback);
    EXPECT_TRUE(viaName);
    EXPECT_TRUE(proxied);
    EXPECT_FALSE(excepted);
    EXPECT_EQ(server_->requestCount("/login"), 3);
}

TEST_F(ServerPage, AServerThatNeverAnswersIsAbandoned) {
    server_->setSwitch("recruit_login", "stall");
    kv::WebPageOptions options;
    options.stallTimeout = std::chrono::seconds(1);
    EXPECT_EQ(kv::GetWebPage(server_->url("/login"), options), kv::pageNotFoundText());
    EXPECT_FALSE(kv::IsHunterServerUrl(server_->url("/login"), options));
    server_->setSwitch("recruit_login", "");
    // The stand-in received the requests: the connection and the request went out.
    EXPECT_EQ(server_->requestCount("/login"), 2);
}

TEST_F(ServerPage, AConnectionThatIsNeverAcceptedIsAbandoned) {
    FullListener listener;
    kv::WebPageOptions options;
    options.connectTimeout = std::chrono::milliseconds(300);
    EXPECT_EQ(
        kv::GetWebPage("http://127.0.0.1:" + std::to_string(listener.port()) + "/login", options),
        kv::pageNotFoundText());
}

TEST_F(ServerPage, SendsAFreshTokenInTheKelvaraHeader) {
    const std::string address = kv::getMacAddress();
    std::string previous;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(kv::IsHunterServerUrl(server_->url("/login")));
        const std::string token = server_->lastHeader("/login", "kelvara");
        ASSERT_FALSE(token.empty());
        EXPECT_NE(token, previous);
        previous = token;
        const auto decoded = kv::test::decodeClientToken(token);
        const std::regex inner("[a-{]{2}zx," + address +
                               ",\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
        EXPECT_TRUE(std::regex_match(decoded.inner, inner)) << decoded.inner;
        EXPECT_EQ(decoded.inner.substr(0, 2), decoded.letters.substr(0, 2));
    }
}

TEST_F(ServerPage, AFailingTokenMeansNoRequest) {
    kv::WebPageOptions options;
    options.token = []() -> std::string { throw std::runtime_error("no token"); };
    EXPECT_EQ(kv::GetWebPage(server_->url("/login"), options), kv::pageNotFoundText());
    EXPECT_EQ(server_->requestCount("/login"), 0);

    options.token = [] { return std::string("0123456789ABCDEF"); };
    EXPECT_TRUE(kv::IsHunterServerUrl(server_->url("/login"), options));
    EXPECT_EQ(server_->lastHeader("/login", "kelvara"), "0123456789ABCDEF");
}

} // namespace
