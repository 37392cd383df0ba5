// The updater's requests follow the desktop's auto-config script, as GNOME's
// settings name it (gsettings' keyfile backend): the stand-in serves the
// script and plays the proxy it names, serving a proxied request's path
// whatever the host, so an update host that exists nowhere is reached only
// through it.
#include "common/net/pac_resolver.h"
#include "common/net/system_proxy.h"
#include "tests/support/gnome_proxy_settings.h"
#include "tests/support/standin_requests.h"
#include "tests/support/standin_server.h"
#include "updater/core/document_fetch.h"
#include "updater/core/package_transfer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using kv::test::requestHosts;
using kv::test::StandinServer;

class PacUpdaterTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StandinServer> server;
    kv::test::GnomeProxySettings gnome;

    QStringList hostsAsked(const QString& path) const { return requestHosts(*server, path); }

    void serveScript(const std::string& script) {
        server->putFile("/proxy.pac", script, "application/x-ns-proxy-autoconfig");
        kv::net::forgetPacScripts();
    }

private slots:
    void initTestCase() {
        server = std::make_unique<StandinServer>();
        QVERIFY(gnome.write(gnome.autoConfig(server->url("/proxy.pac"))));
        QVERIFY2(kv::net::systemProxy().mode == kv::net::ProxySettings::Mode::Auto,
                 "gsettings and GNOME's schemas are needed (scripts/setup)");
        kv::net::installPacResolver(); // as the updater's main does
    }

    void init() {
        server->reset();
        // Hosts under .direct.invalid are left to go straight, and so are
        // found nowhere.
        serveScript("function FindProxyForURL(url, host) {"
                    "  if (dnsDomainIs(host, '.direct.invalid')) return 'DIRECT';"
                    "  return 'PROXY 127.0.0.1:" +
                    std::to_string(server->port()) + "; DIRECT'; }");
    }

    void theDocumentFetchGoesWhereTheScriptSays() {
        server->putFile("/clientlastupdate", "<update/>", "text/xml");
        const auto document = kv::updater::fetchUpdateDocument("http://updates.invalid/clientlastupdate");
        QVERIFY(document);
        QCOMPARE(*document, std::string("<update/>"));
        QCOMPARE(hostsAsked("/clientlastupdate"), QStringList{"updates.invalid"});

        QVERIFY(!kv::updater::fetchUpdateDocument("http://updates.direct.invalid/clientlastupdate"));
        QCOMPARE(hostsAsked("/clientlastupdate").size(), 1);
        // Fetched once for all three requests.
        QCOMPARE(server->requestCount("/proxy.pac"), 1);
    }

    void thePackageTransferGoesWhereTheScriptSays() {
        const std::string body(50'000, 'p');
        server->putFile("/store/p.zip", body);
        QTemporaryDir folder;
        const std::string package = folder.filePath("update.zip").toStdString();
        const kv::updater::TransferOutcome outcome = kv::updater::transferPackage(
            "http://updates.invalid/packages/p.zip", package, kv::updater::TransferNotifications{});
        QVERIFY2(outcome.ok(), outcome.error.c_str());
        QCOMPARE(hostsAsked("/packages/p.zip"), QStringList{"updates.invalid"});
        QFile written(QString::fromStdString(package));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll().toStdString(), body);
    }

    // A proxy of the script's that is down gives way to the next one it
    // names, for the check and the package alike.
    void aProxyThatIsDownGivesWayToTheNext() {
        server->putFile("/clientlastupdate", "<update/>", "text/xml");
        server->putFile("/store/p.zip", std::string(20'000, 'q'));
        serveScript("function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:1; PROXY "
                    "127.0.0.1:" + std::to_string(server->port()) + "'; }");
        kv::net::forgetPacScripts();
        QVERIFY(kv::updater::fetchUpdateDocument("http://updates.invalid/clientlastupdate"));
        QCOMPARE(hostsAsked("/clientlastupdate"), QStringList{"updates.invalid"});
        QTemporaryDir folder;
        const kv::updater::TransferOutcome outcome = kv::updater::transferPackage(
            "http://updates.invalid/packages/p.zip", folder.filePath("u.zip").toStdString(),
            kv::updater::TransferNotifications{});
        QVERIFY2(outcome.ok(), outcome.error.c_str());
        kv::net::forgetPacScripts();
    }

    // A script that fails sends the requests straight, where a name that
    // exists nowhere is not found; an update host on this machine still is.
    void aBrokenScriptMeansDirect() {
        server->putFile("/clientlastupdate", "<update/>", "text/xml");
        serveScript("function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:"
                    + std::to_string(server->port()) + "'");
        QVERIFY(!kv::updater::fetchUpdateDocument("http://updates.invalid/clientlastupdate"));
        QVERIFY(hostsAsked("/clientlastupdate").isEmpty());
        QVERIFY(kv::updater::fetchUpdateDocument(server->url("/clientlastupdate")));
        QCOMPARE(hostsAsked("/clientlastupdate").size(), 1);
    }
};

QTEST_GUILESS_MAIN(PacUpdaterTest)
#include "pac_updater_test.moc"
