// The start sequence of the main window (FormShow, run by the client's entry
// before the window is first shown) with the real engine, the real server
// address dialog and the stand-in recruitment server.
#include "client/app/application.h"
#include "client/app/start_main_window.h"
#include "client/browser/tchromium.h"
#include "client/identity/mac_address.h"
#include "client/identity/server_check.h"
#include "client/ui/tfrm_main.h"
#include "client/ui/tfrm_set_url.h"
#include "common/text/ansi.h"
#include "tests/gui/dialogs/temp_working_folder.h"
#include "tests/gui/startup/startup_fixture.h"
#include "tests/support/standin_server.h"
#include "tests/support/token_decoder.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <memory>
#include <stdexcept>

using kv::test::StandinServer;
using startup_test::ModalAnswer;
using startup_test::qs;

namespace {

constexpr int kWait = 20000;

const QByteArray kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00"
                      "\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                      43);

// Counts the show events a window receives: a window that was never shown has none.
class ShowCounter : public QObject {
public:
    int shows = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

struct Request {
    QString path;
    QString host;    // the Host header
    QString referer; // the Referer header: the page a sub-resource is for
    QString token;   // the "kelvara" header, empty when absent
};

QList<Request> recordedRequests(const StandinServer& server) {
    QList<Request> requests;
    const QJsonArray all = QJsonDocument::fromJson(QByteArray::fromStdString(server.requestsJson())).array();
    for (const QJsonValue& entry : all) {
        Request request{entry["path"].toString(), QString(), QString(), QString()};
        for (const QJsonValue& header : entry["headers"].toArray()) {
            if (header[0].toString().compare("kelvara", Qt::CaseInsensitive) == 0)
                request.token = header[1].toString();
            if (header[0].toString().compare("host", Qt::CaseInsensitive) == 0)
                request.host = header[1].toString();
            if (header[0].toString().compare("referer", Qt::CaseInsensitive) == 0)
                request.referer = header[1].toString();
        }
        requests << request;
    }
    return requests;
}

// Empty when the token decodes to what the client builds on this machine
// now, else what is wrong with it.
QString tokenFault(const QString& token) {
    kv::test::DecodedToken decoded;
    try {
        decoded = kv::test::decodeClientToken(token.toStdString());
    } catch (const std::exception& error) {
        return QStringLiteral("does not decode: ") + error.what();
    }
    const QString inner = qs(decoded.inner);
    static const QRegularExpression shape("^[a-{]{2}zx,(.+),(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)$");
    const QRegularExpressionMatch match = shape.match(inner);
    if (!match.hasMatch() || !qs(decoded.letters).startsWith(inner.left(2)))
        return "inner text " + inner;
    if (match.captured(1) != qs(kv::getMacAddress()))
        return "hardware address " + match.captured(1);
    const QDateTime when = QDateTime::fromString(match.captured(2), "yyyy-MM-dd HH:mm:ss");
    if (!when.isValid() || qAbs(when.secsTo(QDateTime::currentDateTime())) > 300)
        return "time " + match.captured(2);
    return QString();
}

QByteArray settingsWithHost(const QString& host) {
    return "[server]\r\nhost=" + host.toUtf8() +
           "\r\n[JOB_URLS]\r\n" + QStringLiteral("人才网").toUtf8() + "=1_http://127.0.0.1:9/jobs/\r\n";
}

} // namespace

class StartSequenceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StandinServer> server;
    kv::app::TApplication* app() { return static_cast<kv::app::TApplication*>(qApp); }

private slots:
    void initTestCase() { server = std::make_unique<StandinServer>(); }
    void init() { server->reset(); }
    void cleanup() { app()->setErrorReport(&kv::app::TApplication::showErrorBox); }

    void firstPage_data();
    void firstPage();
    void everyRequestOfTheServerPageCarriesAToken();
    void theTokenGoesOnlyToTheServersHost();
    void anErrorInAStepIsReportedAndTheWindowStillShows();
};

void StartSequenceTest::firstPage_data() {
    // settings: the file's bytes ("<none>": no file); variant: the stand-in's
    // login page; checked: the stored address goes through the server-page
    // check; shown: the address field when the dialog comes up (empty: no
    // dialog); typed: what the user confirms (empty: Cancel); loaded: the
    // page shown in chrmZx afterwards (empty: the client ends).
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("loaded");
    const QString login = qs(server->url("/login"));
    QTest::newRow("no settings file, cancelled") << QByteArray("<none>") << "" << false << "http://" << ""
                                                 << "";
    QTest::newRow("stored http://, cancelled") << settingsWithHost("http://") << "" << false << "http://"
                                               << "" << "";
    QTest::newRow("HTTP:// is no default") << settingsWithHost("HTTP://") << "" << true << "HTTP://" << ""
                                           << "";
    QTest::newRow("valid stored address") << settingsWithHost(login) << "" << true << "" << "" << login;
    QTest::newRow("not the enterprise edition, cancelled")
        << settingsWithHost(login) << "no_enterprise" << true << login << "" << "";
    QTest::newRow("error status, then a valid address typed with blanks")
        << settingsWithHost(login) << "error" << true << login << "  " + login + " " << login;
    QTest::newRow("stored http://, a valid address typed")
        << settingsWithHost("http://") << "" << false << "http://" << login << login;
}

void StartSequenceTest::firstPage() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, variant);
    QFETCH(bool, checked);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QString, loaded);
    TempWorkingFolder folder;
    if (settings != "<none>")
        TempWorkingFolder::setSettings(settings);
    server->setSwitch("recruit_login", variant.toStdString());

    TfrmMain w;
    TfrmSetUrl frmSetUrl;
    w.setFrmSetUrl(&frmSetUrl);
    QStringList checks;
    w.isHunterServerUrl = [&](const std::string& address) {
        checks << qs(address);
        return kv::IsHunterServerUrl(address);
    };
    ShowCounter counter;
    w.installEventFilter(&counter);
    w.setWindowState(Qt::WindowNoState);
    w.move(300, 200);

    QString fieldWhenShown, errorLine = "<not shown>";
    // The stand-in turns proper for a typed address.
    ModalAnswer<TfrmSetUrl> answer([&](TfrmSetUrl* dialog) {
        fieldWhenShown = dialog->edtUrl->text();
        errorLine = dialog->lblErr->isVisible() ? dialog->lblErr->text() : QString();
        QVERIFY(!w.isVisible());
        if (typed.isEmpty()) {
            dialog->btnCancel->click();
            return;
        }
        server->setSwitch("recruit_login", "");
        dialog->edtUrl->setText(typed);
        dialog->btnOk->click();
    });
    const bool started = kv::app::startMainWindow(w, *app());

    QCOMPARE(checks, checked ? QStringList{fieldWhenShown.isEmpty() ? loaded : shown} : QStringList());
    QCOMPARE(answer.times(), shown.isEmpty() ? 0 : 1);
    if (!shown.isEmpty()) {
        QCOMPARE(fieldWhenShown, shown);
        QCOMPARE(errorLine, QString()); // no explanation for a stored address
    }
    if (loaded.isEmpty()) {
        // Cancel ends the client: never shown, nothing loaded, nothing written.
        QVERIFY(!started);
        QVERIFY(w.startCancelled());
        QCOMPARE(counter.shows, 0);
        QVERIFY(!w.isVisible());
        QCOMPARE(TempWorkingFolder::settings(), settings == "<none>" ? QByteArray("<no file>") : settings);
        // Only the check's own request, when the stored address is the stand-in's.
        QCOMPARE(server->requestCount("/login"), fieldWhenShown == qs(server->url("/login")) ? 1 : 0);
        QVERIFY(w.mmJobUrlList->actions().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(w.chrmZx->url(), QUrl("about:blank"), kWait);
        return;
    }
    QVERIFY(started);
    QVERIFY(w.isVisible());
    QCOMPARE(counter.shows, 1);
    QTRY_COMPARE_WITH_TIMEOUT(w.chrmZx->url(), QUrl(loaded), kWait);
    // The sites menu is built, and the window placed at the top-left, maximised.
    QCOMPARE(w.mmJobUrlList->actions().size(), 1);
    QCOMPARE(w.mmJobUrlList->actions()[0]->text(), QStringLiteral("人才网"));
    QVERIFY(w.windowState() & Qt::WindowMaximized);
    QCOMPARE(w.normalGeometry().topLeft(), QPoint(0, 0));
    if (!typed.isEmpty()) // the dialog saved the address, trimmed
        QCOMPARE(TempWorkingFolder::settings(), settingsWithHost(loaded));
    else
        QCOMPARE(TempWorkingFolder::settings(), settings);
    // The page's own request, the last to the login page (the check's came
    // first), carries the header: the address the dialog saved is the server.
    QTRY_VERIFY_WITH_TIMEOUT(server->lastHeader("/login", "User-Agent").find("Mozilla") == 0,
                             kWait);
    QVERIFY(tokenFault(qs(server->lastHeader("/login", "kelvara"))).isEmpty());
    // FormShow runs once per run.
    w.FormShow();
    QCOMPARE(answer.times(), shown.isEmpty() ? 0 : 1);
    QCOMPARE(checks.size(), checked ? 1 : 0);
}

void StartSequenceTest::everyRequestOfTheServerPageCarriesAToken() {
    // A login page with sub-resources of every kind: a style sheet that loads
    // an image, a script that fetches data, an image, and a frame with its own.
    const std::pair<std::string, std::pair<QByteArray, std::string>> files[] = {
        {"/portal/login",
         {QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>门户</title>"
                         "<link rel=\"stylesheet\" href=\"/portal/style.css\">"
                         "<script src=\"/portal/app.js\"></script></head><body>"
                         "<div class=\"loginbox_content\">猎头管理系统 企业版</div>"
                         "<img src=\"/portal/logo.gif\"><iframe src=\"/portal/frame.html\"></iframe>"
                         "</body></html>").toUtf8(),
          "text/html; charset=utf-8"}},
        {"/portal/style.css", {"body { background: url(/portal/back.gif); }", "text/css"}},
        {"/portal/app.js", {"fetch('/portal/data.json');", "text/javascript"}},
        {"/portal/data.json", {"{}", "application/json"}},
        {"/portal/logo.gif", {kGif, "image/gif"}},
        {"/portal/back.gif", {kGif, "image/gif"}},
        {"/portal/frame.html",
         {"<html><body><img src=\"/portal/frame.gif\"><script src=\"/portal/frame.js\"></script>"
          "</body></html>",
          "text/html"}},
        {"/portal/frame.gif", {kGif, "image/gif"}},
        {"/portal/frame.js", {"var inFrame = 1;", "text/javascript"}},
    };
    for (const auto& [path, file] : files)
        server->putFile(path, file.first.toStdString(), file.second);

    TempWorkingFolder folder;
    const QString login = qs(server->url("/portal/login"));
    // The job site on another host name of the same stand-in, so that every
    // request tells which tab made it (both tabs ask for /favicon.ico).
    const QString site = qs(server->url("/site/page/jobsite")).replace("127.0.0.1", "localhost");
    TempWorkingFolder::setSettings("[server]\r\nhost=" + login.toUtf8() + "\r\n[JOB_URLS]\r\njobs=1_" +
                                   site.toUtf8() + "\r\n");
    TfrmMain w;
    TfrmSetUrl frmSetUrl;
    w.setFrmSetUrl(&frmSetUrl);
    QVERIFY(kv::app::startMainWindow(w, *app()));
    for (const auto& [path, file] : files)
        QTRY_VERIFY2_WITH_TIMEOUT(server->requestCount(path) > 0, path.c_str(), kWait);
    // The check's request and the page's: the login page twice.
    QCOMPARE(server->requestCount("/portal/login"), 2);

    // A job-site tab, opened from the menu: no header on any of its requests.
    QCOMPARE(w.mmJobUrlList->actions().size(), 1);
    w.mmJobUrlList->actions()[0]->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(server->requestCount("/site/res/jobsite.gif") > 0, kWait);
    // The engine's own request for each tab's icon counts as well.
    QTRY_VERIFY_WITH_TIMEOUT(server->requestCount("/favicon.ico") >= 2, kWait);

    QSet<QString> tokens;
    int serverRequests = 0, siteRequests = 0;
    for (const Request& request : recordedRequests(*server)) {
        if (request.host.startsWith("localhost:")) {
            ++siteRequests;
            QVERIFY2(request.token.isEmpty(), qPrintable(request.path));
            continue;
        }
        // The server page's requests, and the check's. An earlier test's page
        // may still ask for its icon (with its own address as referrer) after
        // its window went; that is none of this page's.
        if (!request.path.startsWith("/portal/") && !request.referer.contains("/portal/"))
            continue;
        ++serverRequests;
        QVERIFY2(!request.token.isEmpty(), qPrintable(request.path + ": no token"));
        const QString fault = tokenFault(request.token);
        QVERIFY2(fault.isEmpty(), qPrintable(request.path + ": " + fault));
        tokens << request.token;
    }
    QVERIFY(serverRequests >= int(std::size(files)) + 1);
    QCOMPARE(tokens.size(), serverRequests); // a fresh token for every request
    QVERIFY(siteRequests >= 2);
}

void StartSequenceTest::theTokenGoesOnlyToTheServersHost() {
    // The server is the stand-in as "localhost"; its page loads pictures and
    // scripts from a subdomain of it and from a third party (the same stand-in
    // as "127.0.0.1"), and shows a frame of that third party.
    const QString port = QString::number(server->port());
    const QString sub = "http://api.localhost:" + port;
    const QString other = "http://127.0.0.1:" + port;
    const std::pair<std::string, std::pair<QByteArray, std::string>> files[] = {
        {"/portal3/login",
         {QStringLiteral(
              "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>门户</title>"
              "<script src=\"%1/portal3/sub.js\"></script>"
              "<script src=\"%2/portal3/other.js\"></script></head><body>"
              "<div class=\"loginbox_content\">猎头管理系统 企业版</div>"
              "<img src=\"/portal3/own.gif\"><img src=\"%1/portal3/sub.gif\">"
              "<img src=\"%2/portal3/other.gif\"><iframe src=\"%2/portal3/frame.html\"></iframe>"
              "</body></html>")
              .arg(sub, other)
              .toUtf8(),
          "text/html; charset=utf-8"}},
        {"/portal3/sub.js", {"var sub = 1;", "text/javascript"}},
        {"/portal3/other.js", {"var other = 1;", "text/javascript"}},
        {"/portal3/own.gif", {kGif, "image/gif"}},
        {"/portal3/sub.gif", {kGif, "image/gif"}},
        {"/portal3/other.gif", {kGif, "image/gif"}},
        {"/portal3/frame.html",
         {"<html><body><img src=\"/portal3/frame.gif\"></body></html>", "text/html"}},
        {"/portal3/frame.gif", {kGif, "image/gif"}},
    };
    for (const auto& [path, file] : files)
        server->putFile(path, file.first.toStdString(), file.second);

    TempWorkingFolder folder;
    const QString login = "http://localhost:" + port + "/portal3/login";
    TempWorkingFolder::setSettings("[server]\r\nhost=" + login.toUtf8() + "\r\n");
    TfrmMain w;
    TfrmSetUrl frmSetUrl;
    w.setFrmSetUrl(&frmSetUrl);
    QVERIFY(kv::app::startMainWindow(w, *app()));
    for (const auto& [path, file] : files)
        QTRY_VERIFY2_WITH_TIMEOUT(server->requestCount(path) > 0, path.c_str(), kWait);

    QSet<QString> hosts;
    for (const Request& request : recordedRequests(*server)) {
        if (!request.path.startsWith("/portal3/"))
            continue;
        hosts << request.host.section(':', 0, 0);
        if (request.host.startsWith("127.0.0.1:")) {
            QVERIFY2(request.token.isEmpty(), qPrintable(request.path + " went to a third party"));
            continue;
        }
        QVERIFY2(!request.token.isEmpty(), qPrintable(request.host + request.path + ": no token"));
        const QString fault = tokenFault(request.token);
        QVERIFY2(fault.isEmpty(), qPrintable(request.path + ": " + fault));
    }
    QCOMPARE(hosts, (QSet<QString>{"localhost", "api.localhost", "127.0.0.1"}));
}

void StartSequenceTest::anErrorInAStepIsReportedAndTheWindowStillShows() {
    TempWorkingFolder folder;
    const QByteArray settings = settingsWithHost(qs(server->url("/login")));
    TempWorkingFolder::setSettings(settings);
    QStringList reports;
    app()->setErrorReport([&](const QString& text) { reports << text; });
    TfrmMain w;
    TfrmSetUrl frmSetUrl;
    w.setFrmSetUrl(&frmSetUrl);
    w.isHunterServerUrl = [](const std::string&) -> bool {
        throw std::runtime_error(*kv::utf8ToAnsi("服务器检查失败"));
    };
    ModalAnswer<TfrmSetUrl> answer([](TfrmSetUrl* dialog) { dialog->btnCancel->click(); });
    w.setWindowState(Qt::WindowNoState);
    w.move(300, 200);

    QVERIFY(kv::app::startMainWindow(w, *app()));
    QCOMPARE(reports, QStringList{QStringLiteral("服务器检查失败")});
    QVERIFY(w.isVisible());
    QVERIFY(!w.startCancelled());
    QCOMPARE(answer.times(), 0);
    // The steps after the failing one did not run.
    QVERIFY(w.mmJobUrlList->actions().isEmpty());
    QVERIFY(!(w.windowState() & Qt::WindowMaximized));
    QCOMPARE(w.normalGeometry().topLeft(), QPoint(300, 200));
    QTRY_COMPARE_WITH_TIMEOUT(w.chrmZx->url(), QUrl("about:blank"), kWait);
    QCOMPARE(server->requestCount("/login"), 0);
    QCOMPARE(TempWorkingFolder::settings(), settings);
    // The handler set was attached before the failing step.
    QVERIFY(w.chrmZx->hasBeforeResourceLoad());
}

int main(int argc, char** argv) {
    kv::app::TApplication app(argc, argv);
    StartSequenceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "start_sequence_test.moc"
