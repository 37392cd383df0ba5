// Auto-config scripts run in the JavaScript engine: the helper functions
// against a fixed world (names, address, clock), scripts that fail in every
// way a script can, runs on several threads at once, the fetch of the script,
// and the resolver kv_net asks.
#include "common/net/pac_resolver.h"
#include "common/net/system_proxy.h"
#include "tests/support/standin_server.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <thread>

using kv::net::PacHost;
using kv::net::PacOutcome;
using kv::net::runPacScript;

namespace {

constexpr std::chrono::milliseconds kLimit{10000};

// Friday 15 March 2024, 23:30:00 GMT: Saturday 16 March, 07:30 in Shanghai,
// the zone the test runs in, so a function that ignores "GMT" (or heeds it
// when absent) gives the other day, weekday and hour.
constexpr std::int64_t kNow = 1710545400000;

PacHost fixedWorld() {
    PacHost world;
    world.resolve = [](const std::string& name) -> std::optional<std::string> {
        static const std::map<std::string, std::string> names{
            {"intranet.example", "10.1.2.3"}, {"www.example.com", "93.184.216.34"}};
        const auto it = names.find(name);
        return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    world.myAddress = [] { return std::string("192.168.7.9"); };
    world.now = [] { return kNow; };
    return world;
}

std::string answerScript(const std::string& expression) {
    return "function FindProxyForURL(url, host) { return String(" + expression + "); }";
}

} // namespace

class PacResolverTest : public QObject {
    Q_OBJECT
    std::unique_ptr<kv::test::StandinServer> server;

private slots:
    void initTestCase() {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        server = std::make_unique<kv::test::StandinServer>();
    }
    void init() { server->reset(); }
    void cleanup() {
        kv::net::setPacResolver({});
        kv::net::forgetPacScripts();
    }

    void helperFunctions_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("value");
        const auto row = [](const char* expression, const char* value) {
            QTest::addRow("%s", expression) << QString(expression) << QString(value);
        };
        row("isPlainHostName('www')", "true");
        row("isPlainHostName('www.example.com')", "false");
        row("dnsDomainIs('www.example.com', '.example.com')", "true");
        row("dnsDomainIs('WWW.Example.COM', '.example.com')", "true");
        row("dnsDomainIs('www.example.org', '.example.com')", "false");
        row("dnsDomainIs('com', '.example.com')", "false");
        row("localHostOrDomainIs('www.example.com', 'www.example.com')", "true");
        row("localHostOrDomainIs('www', 'www.example.com')", "true");
        row("localHostOrDomainIs('www.other.com', 'www.example.com')", "false");
        row("localHostOrDomainIs('home', 'www.example.com')", "false");
        row("isResolvable('intranet.example')", "true");
        row("isResolvable('nowhere.invalid')", "false");
        row("dnsResolve('intranet.example')", "10.1.2.3");
        row("dnsResolve('nowhere.invalid')", "null");
        row("myIpAddress()", "192.168.7.9");
        row("dnsDomainLevels('www')", "0");
        row("dnsDomainLevels('www.example.com')", "2");
        row("isInNet('intranet.example', '10.0.0.0', '255.0.0.0')", "true");
        row("isInNet('10.1.2.3', '10.1.0.0', '255.255.0.0')", "true");
        row("isInNet('10.2.2.3', '10.1.0.0', '255.255.0.0')", "false");
        row("isInNet('200.1.2.3', '200.1.2.0', '255.255.255.0')", "true");
        row("isInNet('200.1.3.3', '200.1.2.0', '255.255.255.0')", "false");
        row("isInNet('www.example.com', '93.184.216.0', '255.255.255.0')", "true");
        row("isInNet('nowhere.invalid', '0.0.0.0', '0.0.0.0')", "false");
        row("isInNet('10.1.2.3', '10.1.0.0', 'bad')", "false");
        row("isInNet('10.1.2.300', '10.1.0.0', '255.255.0.0')", "false");
        row("shExpMatch('http://home.example.com/a/b', '*/a/*')", "true");
        row("shExpMatch('www.example.com', '*.example.com')", "true");
        row("shExpMatch('example.com', '*.example.com')", "false");
        row("shExpMatch('wwwxexample.com', 'www.example.com')", "false");
        row("shExpMatch('ab', 'a?')", "true");
        row("shExpMatch('abc', 'a?')", "false");
        row("shExpMatch('a+b(c)', 'a+b(c)')", "true");
        // Local: Saturday 16 March 2024, 07:30. GMT: Friday 15 March, 23:30.
        row("weekdayRange('SAT')", "true");
        row("weekdayRange('FRI')", "false");
        row("weekdayRange('FRI', 'GMT')", "true");
        row("weekdayRange('MON', 'FRI')", "false");
        row("weekdayRange('MON', 'FRI', 'GMT')", "true");
        row("weekdayRange('FRI', 'MON')", "true");
        row("weekdayRange('SUN', 'FRI')", "false");
        row("weekdayRange('XYZ')", "false");
        row("dateRange(16)", "true");
        row("dateRange(15)", "false");
        row("dateRange(15, 'GMT')", "true");
        row("dateRange('MAR')", "true");
        row("dateRange('APR')", "false");
        row("dateRange(2024)", "true");
        row("dateRange(2023)", "false");
        row("dateRange(1, 20)", "true");
        row("dateRange(17, 10)", "false");
        row("dateRange(17, 16)", "true");
        row("dateRange('DEC', 'MAR')", "true");
        row("dateRange('APR', 'DEC')", "false");
        row("dateRange(1, 'MAR', 15, 'MAR')", "false");
        row("dateRange(1, 'MAR', 15, 'MAR', 'GMT')", "true");
        row("dateRange(20, 'DEC', 20, 'MAR')", "true");
        row("dateRange('DEC', 2023, 'MAR', 2024)", "true");
        row("dateRange('APR', 2023, 'FEB', 2024)", "false");
        row("dateRange(1, 'JAN', 2024, 15, 'MAR', 2024)", "false");
        row("dateRange(1, 'JAN', 2024, 15, 'MAR', 2024, 'GMT')", "true");
        row("dateRange(2025, 2024)", "false");
        row("dateRange(1, 'MAR', 2024)", "false");
        row("dateRange(1, 2, 3, 4)", "false");
        row("dateRange(0)", "false");
        row("timeRange(7)", "true");
        row("timeRange(23)", "false");
        row("timeRange(23, 'GMT')", "true");
        row("timeRange(7, 8)", "true");
        row("timeRange(6, 7)", "false");
        row("timeRange(22, 8)", "true");
        row("timeRange(23, 0, 'GMT')", "true");
        row("timeRange(7, 30, 7, 30)", "true");
        row("timeRange(7, 31, 8, 0)", "false");
        row("timeRange(7, 29, 59, 7, 30, 0)", "true");
        row("timeRange(7, 30, 1, 8, 0, 0)", "false");
        row("timeRange(24)", "false");
        row("timeRange(7, 60, 8, 0)", "false");
        row("timeRange(7, 30, 8)", "false");
    }
    void helperFunctions() {
        QFETCH(QString, expression);
        QFETCH(QString, value);
        const PacOutcome outcome =
            runPacScript(answerScript(expression.toStdString()), "http://a/", "a", kLimit, fixedWorld());
        QVERIFY2(outcome.answer, outcome.error.c_str());
        QCOMPARE(QString::fromStdString(*outcome.answer), value);
    }

    // What a script returns reaches the caller as it is; every way a script
    // can fail gives no answer and a reason, never a crash or a hang.
    void scripts_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("error"); // part of it, when there is no answer
        QTest::newRow("proxies")
            << "function FindProxyForURL(url, host) { return 'PROXY a:1; DIRECT'; }"
            << "PROXY a:1; DIRECT" << "";
        QTest::newRow("arguments")
            << "function FindProxyForURL(url, host) { return url + ' ' + host; }"
            << "http://jobs.example/list?page=2 jobs.example" << "";
        QTest::newRow("state kept within the script")
            << "var n = 0; n++; function FindProxyForURL(url, host) { return 'PROXY p:' + n; }"
            << "PROXY p:1" << "";
        QTest::newRow("syntax error") << "function FindProxyForURL(url, host) { return 'x' " << ""
                                      << "SyntaxError";
        QTest::newRow("thrown error") << "function FindProxyForURL() { throw new Error('boom'); }"
                                      << "" << "boom";
        QTest::newRow("thrown text") << "function FindProxyForURL() { throw 'PROXY evil:1'; }"
                                     << "" << "PROXY evil:1";
        QTest::newRow("thrown while loading") << "throw 'PROXY evil:1';" << "" << "PROXY evil:1";
        QTest::newRow("unknown function") << "function FindProxyForURL() { return nothing(); }"
                                          << "" << "ReferenceError";
        QTest::newRow("number") << "function FindProxyForURL() { return 42; }" << ""
                                << "not text";
        QTest::newRow("nothing") << "function FindProxyForURL() {}" << "" << "not text";
        QTest::newRow("no function") << "var proxy = 'PROXY a:1';" << "" << "FindProxyForURL";
        QTest::newRow("not a function") << "var FindProxyForURL = 'PROXY a:1';" << ""
                                        << "FindProxyForURL";
        QTest::newRow("endless answer") << "function FindProxyForURL() { for (;;) {} }" << ""
                                        << "time was up";
        QTest::newRow("endless load") << "while (true) {}" << "" << "time was up";
        QTest::newRow("endless despite catch")
            << "function FindProxyForURL() { for (;;) { try { for (;;) {} } catch (e) {} } }"
            << "" << "time was up";
    }
    void scripts() {
        QFETCH(QString, script);
        QFETCH(QString, answer);
        QFETCH(QString, error);
        // Short only for the endless scripts' sake; the others end at once.
        const PacOutcome outcome = runPacScript(script.toStdString(), "http://jobs.example/list?page=2",
                                                "jobs.example", std::chrono::milliseconds(500),
                                                fixedWorld());
        if (answer.isEmpty()) {
            QVERIFY2(!outcome.answer, outcome.answer.value_or("").c_str());
            QVERIFY2(QString::fromStdString(outcome.error).contains(error), outcome.error.c_str());
        } else {
            QVERIFY2(outcome.answer, outcome.error.c_str());
            QCOMPARE(QString::fromStdString(*outcome.answer), answer);
        }
    }

    // The server check and the updater ask from worker threads, at once.
    void runsOnSeveralThreadsAtOnce() {
        const std::string script =
            "function FindProxyForURL(url, host) {"
            "  return isInNet(host, '10.0.0.0', '255.0.0.0') ? 'DIRECT' : 'PROXY ' + host + ':1'; }";
        std::vector<std::string> answers(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < answers.size(); ++i)
            threads.emplace_back([&, i] {
                const std::string host = i % 2 ? "h" + std::to_string(i) : "10.0.0." + std::to_string(i);
                for (int run = 0; run < 3; ++run) {
                    const PacOutcome outcome =
                        runPacScript(script, "http://" + host + "/", host, kLimit, fixedWorld());
                    answers[i] += outcome.answer.value_or("error: " + outcome.error) + ";";
                }
            });
        for (std::thread& t : threads)
            t.join();
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const std::string one = i % 2 ? "PROXY h" + std::to_string(i) + ":1" : "DIRECT";
            QCOMPARE(answers[i], one + ";" + one + ";" + one + ";");
        }
    }

    void fetchesTheScript() {
        const std::string script = answerScript("'PROXY fetched:1'");
        server->putFile("/proxy.pac", script, "application/x-ns-proxy-autoconfig");
        auto fetched = kv::net::fetchPacScript(server->url("/proxy.pac"), kLimit);
        QVERIFY2(fetched.text, fetched.error.c_str());
        QCOMPARE(*fetched.text, script);

        QTemporaryDir folder;
        const QString path = folder.filePath("local.pac");
        std::ofstream(path.toStdString()) << script;
        fetched = kv::net::fetchPacScript("file://" + path.toStdString(), kLimit);
        QVERIFY2(fetched.text, fetched.error.c_str());
        QCOMPARE(*fetched.text, script);

        // Larger than any script: refused, not read into memory whole.
        std::ofstream(path.toStdString()) << std::string((1 << 20) + 1, ' ');
        fetched = kv::net::fetchPacScript("file://" + path.toStdString(), kLimit);
        QVERIFY(!fetched.text);
        QVERIFY2(QString::fromStdString(fetched.error).contains("larger"), fetched.error.c_str());

        struct Failure {
            std::string address, reason;
        };
        const Failure failures[] = {
            {server->url("/no-such.pac"), "404"},
            {"http://127.0.0.1:9/proxy.pac", "cannot fetch"},
            {"ftp://127.0.0.1/proxy.pac", "cannot fetch"},
            {"file://" + folder.filePath("missing.pac").toStdString(), "cannot fetch"},
        };
        for (const Failure& f : failures) {
            fetched = kv::net::fetchPacScript(f.address, kLimit);
            QVERIFY2(!fetched.text, f.address.c_str());
            QVERIFY2(QString::fromStdString(fetched.error).contains(QString::fromStdString(f.reason)),
                     (f.address + ": " + fetched.error).c_str());
        }
        server->putFile("/empty.pac", "", "application/x-ns-proxy-autoconfig");
        fetched = kv::net::fetchPacScript(server->url("/empty.pac"), kLimit);
        QVERIFY(!fetched.text);
        QVERIFY2(QString::fromStdString(fetched.error).contains("empty"), fetched.error.c_str());
    }

    // The installed resolver through kv_net: the script is fetched once and
    // kept, and whatever fails means direct.
    void kvNetRunsTheDesktopsScript() {
        kv::net::installPacResolver();
        kv::net::ProxySettings automatic;
        automatic.mode = kv::net::ProxySettings::Mode::Auto;
        automatic.pacUrl = server->url("/proxy.pac");
        server->putFile("/proxy.pac",
                        "function FindProxyForURL(url, host) {"
                        "  if (dnsDomainIs(host, '.direct.example')) return 'DIRECT';"
                        "  if (shExpMatch(url, 'https:*')) return 'HTTPS secure:443';"
                        "  return 'PROXY first:3128; SOCKS5 second:1080; DIRECT'; }",
                        "application/x-ns-proxy-autoconfig");
        QCOMPARE(kv::net::curlProxiesFor(automatic, "http://jobs.example/").front(),
                 std::string("http://first:3128"));
        QCOMPARE(kv::net::curlProxiesFor(automatic, "http://jobs.example/"),
                 (std::vector<std::string>{"http://first:3128", "socks5h://second:1080", ""}));
        QCOMPARE(kv::net::curlProxiesFor(automatic, "https://jobs.example/").front(),
                 std::string("https://secure:443"));
        QCOMPARE(kv::net::curlProxiesFor(automatic, "http://hr.direct.example/").front(), std::string());
        QCOMPARE(server->requestCount("/proxy.pac"), 1);

        // Another script at the same address is fetched only when the kept
        // one is forgotten.
        server->putFile("/proxy.pac", answerScript("'garbage'"), "application/x-ns-proxy-autoconfig");
        QCOMPARE(kv::net::curlProxiesFor(automatic, "http://jobs.example/").front(),
                 std::string("http://first:3128"));
        kv::net::forgetPacScripts();
        QCOMPARE(kv::net::curlProxiesFor(automatic, "http://jobs.example/").front(), std::string());
        QCOMPARE(server->requestCount("/proxy.pac"), 2);

        server->putFile("/proxy.pac", "function FindProxyForURL( {", "application/x-ns-proxy-autoconfig");
        kv::net::forgetPacScripts();
        QCOMPARE(kv::net::curlProxiesFor(automatic, "http://jobs.example/").front(), std::string());

        automatic.pacUrl = "http://127.0.0.1:9/proxy.pac";
        QCOMPARE(kv::net::curlProxiesFor(automatic, "http://jobs.example/").front(), std::string());
    }
};

QTEST_GUILESS_MAIN(PacResolverTest)
#include "pac_resolver_test.moc"
