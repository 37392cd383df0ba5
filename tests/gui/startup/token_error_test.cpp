// A token that cannot be built: the request goes out without the header and
// the error report reaches the user on the user-interface thread.
#include "client/browser/tchromium.h"
#include "client/ui/tfrm_main.h"
#include "common/text/ansi.h"
#include "tests/gui/startup/startup_fixture.h"
#include "tests/support/standin_server.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <stdexcept>

using kv::test::StandinServer;
using startup_test::qs;

namespace tokentest {
// Lives in its own namespace, so the report's class-name line must show the qualified name
// tokentest::TokenFailure, as the first data row expects.
struct TokenFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
} // namespace tokentest

namespace {

// Milliseconds, bounding every wait in these tests at twenty seconds.
constexpr int kWait = 20000;

// The spy is set up before load so a fast finish is not missed. The result is true only when
// `loadFinished` arrived in time and its second argument was true.
bool loadAndWait(TChromium* view, const QString& url) {
    QSignalSpy spy(view, &TChromium::loadFinished);
    view->load(url);
    return spy.wait(kWait) && spy.last().at(1).toBool();
}

// Counts only visible message boxes; `findChildren` searches all descendants of the window.
QList<QMessageBox*> reportBoxes(const TfrmMain& w) {
    QList<QMessageBox*> open;
    for (QMessageBox* box : w.findChildren<QMessageBox*>())
        if (box->isVisible())
            open << box;
    return open;
}

} // namespace

class TokenErrorTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StandinServer> server;
    QString url(const std::string& path) { return qs(server->url(path)); }

private slots:
    void initTestCase() { server = std::make_unique<StandinServer>(); }
    // Runs before each test function, so request counts and headers seen by one test do not leak
    // into the next.
    void init() { server->reset(); }
    void theReportNamesTheErrorAndTheRequestProceeds_data();
    void theReportNamesTheErrorAndTheRequestProceeds();
    void theDefaultReportIsOneMessageBoxPerText();
};

// Three throw kinds with their expected report: class-name line, then message line. A thrown int
// has no message, so its second line ends empty.
void TokenErrorTest::theReportNamesTheErrorAndTheRequestProceeds_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("report");
    QTest::newRow("the client's own error")
        << "own" << QStringLiteral("异常类名称:tokentest::TokenFailure\n异常信息:令牌生成失败");
    QTest::newRow("a standard error") << "std" << QStringLiteral("异常类名称:std::length_error\n异常信息:too long");
    QTest::newRow("not an exception class") << "int" << QStringLiteral("异常类名称:int\n异常信息:");
}

void TokenErrorTest::theReportNamesTheErrorAndTheRequestProceeds() {
    QFETCH(QString, kind);
    QFETCH(QString, report);
    TfrmMain w;
    w.show();
    // Every request asks this provider for the header, and each kind throws, so no header can ever
    // be built.
    w.setTokenHeaderProvider([kind]() -> std::string {
        if (kind == "own")
            throw tokentest::TokenFailure(*kv::utf8ToAnsi("令牌生成失败"));
        if (kind == "std")
            throw std::length_error("too long");
        throw 7;
    });
    QStringList reports;
    int offThread = 0;
    // Records each report and counts those made away from the application's main thread.
    w.tokenErrorReport = [&](const QString& text) {
        reports << text;
        offThread += QThread::currentThread() != qApp->thread();
    };
    w.attachHandlers(w.chrmZx, TfrmMain::kTagServer);
    w.setServerAddress(server->url("/login"));
    const std::string page = "/site/page/token-" + kind.toStdString();
    QVERIFY(loadAndWait(w.chrmZx, url(page)));
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("/site/res/token-" + kind.toStdString() + ".gif"), 1, kWait);
    // Both requests went out, without the header.
    QCOMPARE(server->requestCount(page), 1);
    QCOMPARE(server->lastHeader(page, "kelvara"), "");
    QCOMPARE(w.chrmZx->title(), "token-" + kind);
    // One report per failed request, each on the user-interface thread.
    QTRY_VERIFY_WITH_TIMEOUT(reports.size() >= 2, kWait);
    QCOMPARE(offThread, 0);
    // Every collected report must equal the row's expected text.
    QCOMPARE(reports.count(report), reports.size());
}

void TokenErrorTest::theDefaultReportIsOneMessageBoxPerText() {
    QApplication::setApplicationDisplayName(QStringLiteral("澜岳猎头客户端"));
    TfrmMain w;
    w.show();
    std::atomic<int> calls{0};
    w.setTokenHeaderProvider([&calls]() -> std::string {
        // Integer division makes the text change every hundred calls: calls 1 to 99 all give "call
        // 0", and call 101 gives "call 1".
        throw tokentest::TokenFailure("call " + std::to_string(++calls / 100));
    });
    w.attachHandlers(w.chrmZx, TfrmMain::kTagServer);
    w.setServerAddress(server->url("/login"));
    QVERIFY(loadAndWait(w.chrmZx, url("/site/page/box")));
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("/site/res/box.gif"), 1, kWait);
    // Each report was posted before its request went out; deliver them all.
    QCoreApplication::sendPostedEvents();
    QTRY_COMPARE_WITH_TIMEOUT(reportBoxes(w).size(), 1, kWait);
    QMessageBox* box = reportBoxes(w).first();
    QCOMPARE(box->text(), QStringLiteral("异常类名称:tokentest::TokenFailure\n异常信息:call 0"));
    QCOMPARE(box->windowTitle(), QStringLiteral("澜岳猎头客户端"));
    // The box does not hold up the window: requests go on, and the same text
    // brings no second box.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(loadAndWait(w.chrmZx, url("/site/page/box2")));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(reportBoxes(w).size(), 1);

    // Another text gets a box of its own.
    calls = 100;
    QVERIFY(loadAndWait(w.chrmZx, url("/site/page/box3")));
    QTRY_COMPARE_WITH_TIMEOUT(reportBoxes(w).size(), 2, kWait);
    QCOMPARE(reportBoxes(w).last()->text(), QStringLiteral("异常类名称:tokentest::TokenFailure\n异常信息:call 1"));

    // Once answered, the next failure shows again.
    for (QMessageBox* open : reportBoxes(w))
        open->button(QMessageBox::Ok)->click();
    // Waits until the clicked boxes are destroyed, not merely hidden.
    QTRY_VERIFY_WITH_TIMEOUT(w.findChildren<QMessageBox*>().isEmpty(), kWait); // and gone
    QVERIFY(loadAndWait(w.chrmZx, url("/site/page/box4")));
    // The text "call 1" was already shown and answered, yet it opens a new box.
    QTRY_COMPARE_WITH_TIMEOUT(reportBoxes(w).size(), 1, kWait);
}

QTEST_MAIN(TokenErrorTest)
#include "token_error_test.moc"
