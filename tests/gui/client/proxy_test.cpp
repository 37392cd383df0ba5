// The desktop's proxy, set in GNOME's settings (gsettings' keyfile backend),
// carries the engine's pages and the server check alike; a server on this
// machine goes direct. The stand-in plays the proxy: it serves a proxied
// request's path whatever the host and records the host asked for, so a page
// of a name that exists nowhere arrives only through it.
#include "client/browser/tchromium.h"
#include "client/identity/server_check.h"
#include "common/net/pac_resolver.h"
#include "common/net/system_proxy.h"
#include "tests/support/gnome_proxy_settings.h"
#include "tests/support/standin_requests.h"
#include "tests/support/standin_server.h"

#include <QtTest>

#include <memory>

using kv::test::requestHosts;
using kv::test::StandinServer;

class ProxyTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StandinServer> server;
    kv::test::GnomeProxySettings gnome;

    void writeSettings(const QByteArray& settings) { QVERIFY(gnome.write(settings)); }

    QByteArray manualSettings() const {
        return "[system/proxy]\nmode='manual'\nignore-hosts=['*.direct.invalid']\n\n"
               "[system/proxy/http]\nhost='127.0.0.1'\nport=" +
               QByteArray::number(server->port()) + "\n";
    }

    QStringList hostsAsked(const QString& path) const { return requestHosts(*server, path); }

private slots:
    void initTestCase() {
        server = std::make_unique<StandinServer>();
        writeSettings(manualSettings());
        QCOMPARE(QString::fromStdString(kv::net::systemProxy().source), QStringLiteral("GNOME"));
    }

    void init() { server->reset(); }

    void theEngineGoesThroughTheProxy() {
        TChromium view;
        view.resize(800, 600);
        view.show();
        view.load(QUrl("http://recruit.invalid/login"));
        QTRY_VERIFY_WITH_TIMEOUT(!view.title().isEmpty() && view.url().host() == "recruit.invalid",
                                 30000);
        QVERIFY(hostsAsked("/login").contains("recruit.invalid"));

        // A server on this machine is reached straight.
        view.load(QUrl(QString::fromStdString(server->url("/login"))));
        QTRY_COMPARE_WITH_TIMEOUT(hostsAsked("/login").size(), 2, 30000);
        QVERIFY(hostsAsked("/login").last().startsWith("127.0.0.1:"));
    }

    void theServerCheckGoesThroughTheProxy() {
        QVERIFY(kv::IsHunterServerUrl("http://recruit.invalid/login"));
        QCOMPARE(hostsAsked("/login"), QStringList{"recruit.invalid"});
        // An exception of the user's goes straight, and so finds no such host.
        QVERIFY(!kv::IsHunterServerUrl("http://hr.direct.invalid/login"));
        QCOMPARE(hostsAsked("/login").size(), 1);
    }

    // GNOME's automatic setting: the server check asks the script the
    // stand-in serves, which names the stand-in as the proxy but for the
    // hosts it sends straight.
    void theServerCheckFollowsTheAutoConfigScript() {
        server->putFile("/proxy.pac",
                        "function FindProxyForURL(url, host) {"
                        "  if (dnsDomainIs(host, '.direct.invalid')) return 'DIRECT';"
                        "  return 'PROXY 127.0.0.1:" +
                            std::to_string(server->port()) + "'; }",
                        "application/x-ns-proxy-autoconfig");
        writeSettings(gnome.autoConfig(server->url("/proxy.pac")));
        QVERIFY(kv::net::systemProxy().mode == kv::net::ProxySettings::Mode::Auto);
        kv::net::installPacResolver(); // as the client's main does

        QVERIFY(kv::IsHunterServerUrl("http://recruit.invalid/login"));
        QCOMPARE(hostsAsked("/login"), QStringList{"recruit.invalid"});
        QVERIFY(!kv::IsHunterServerUrl("http://hr.direct.invalid/login"));
        QCOMPARE(hostsAsked("/login").size(), 1);
        QVERIFY(kv::IsHunterServerUrl(server->url("/login")));
        QVERIFY(hostsAsked("/login").last().startsWith("127.0.0.1:"));
        QCOMPARE(server->requestCount("/proxy.pac"), 1);

        // A proxy of the script's that is down gives way to the next one.
        server->putFile("/down-first.pac",
                        "function FindProxyForURL(url, host) {"
                        "  return 'PROXY 127.0.0.1:1; PROXY 127.0.0.1:" +
                            std::to_string(server->port()) + "'; }",
                        "application/x-ns-proxy-autoconfig");
        writeSettings(gnome.autoConfig(server->url("/down-first.pac")));
        QVERIFY(kv::IsHunterServerUrl("http://recruit.invalid/login"));
        QCOMPARE(hostsAsked("/login").last(), QStringLiteral("recruit.invalid"));

        kv::net::setPacResolver({});
        writeSettings(manualSettings());
    }
};

QTEST_MAIN(ProxyTest)
#include "proxy_test.moc"
