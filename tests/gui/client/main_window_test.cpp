// TfrmMain with the real engine against the stand-in server's /site/ pages.
#include "client/browser/tchromium.h"
#include "client/ui/tfrm_main.h"
#include "common/platform/design_font.h"
#include "tests/support/standin_server.h"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

using kv::test::StandinServer;

namespace {

// Timeout in milliseconds shared by every wait on the engine: page loads, script answers, captions
// and view deletion.
constexpr int kWait = 20000;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Blocks until the view's callback has run or kWait has passed; a timeout only prints a warning,
// so the test goes on and its later checks are what fail.
void runScript(TChromium* view, const QString& code) {
    bool done = false;
    view->runScript(code, [&](const QVariant&) { done = true; });
    if (!QTest::qWaitFor([&] { return done; }, kWait))
        qWarning("script did not answer: %s", qPrintable(code));
}

// The spy is created before load() so a loadFinished emitted early is still caught; the result is
// true only when the signal came within kWait and the last emission's second argument is true.
bool loadAndWait(TChromium* view, const QString& url) {
    QSignalSpy spy(view, &TChromium::loadFinished);
    view->load(url);
    return spy.wait(kWait) && spy.last().at(1).toBool();
}

// Gives nullptr when the page at that index is not a TabSheet or the index is out of range.
TabSheet* sheetAt(TfrmMain& w, int index) { return qobject_cast<TabSheet*>(w.pgcMain->widget(index)); }

// Gives nullptr for a sheet with no views, such as a popup tab whose view has been released.
TChromium* viewOf(TabSheet* sheet) {
    const auto views = sheet->browserViews();
    return views.isEmpty() ? nullptr : views.first();
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StandinServer> server;
    // Needs the server that initTestCase creates; before that, server is null.
    QString url(const std::string& path) { return qs(server->url(path)); }

private slots:
    // One server serves every test, so its request counts add up across tests; the tests therefore
    // use distinct paths for anything they count.
    void initTestCase() { server = std::make_unique<StandinServer>(); }
    void designValues();
    void openBrowserTabAndFindByName();
    void popupsBecomeTabsWithTheOpenersTag_data();
    void popupsBecomeTabsWithTheOpenersTag();
    void titlesBecomeFullCaptions_data();
    void titlesBecomeFullCaptions();
    void doubleClickClosesTabs_data();
    void doubleClickClosesTabs();
    void focusLeavingAPopupTabReleasesItsView();
    void theMenuBarByKeyboard();
};

// Checks a freshly built window's design values; the window is never shown here.
void MainWindowTest::designValues() {
    TfrmMain w;
    QCOMPARE(w.windowTitle(), QStringLiteral("澜岳猎头管理系统客户端 2.0"));
    QCOMPARE(w.size(), QSize(727, 483));
    QVERIFY(w.windowState() & Qt::WindowMaximized);
    QCOMPARE(w.font(), kv::designFont());

    QCOMPARE(w.menuBar(), w.mmZx);
    QCOMPARE(w.mmZx->objectName(), "mmZx");
    const QList<QAction*> bar = w.mmZx->actions();
    QCOMPARE(bar, QList<QAction*>({w.mmZxUrlSet, w.mmJobUrlSet, w.mmJobUrlList->menuAction(),
                                   w.mmUploadHistory}));
    QCOMPARE(w.mmUploadHistory->text(), QStringLiteral("上传记录"));
    QCOMPARE(w.mmZxUrlSet->text(), QStringLiteral("猎头系统设置"));
    QCOMPARE(w.mmJobUrlSet->text(), QStringLiteral("人才网站设置"));
    QCOMPARE(w.mmJobUrlList->title(), QStringLiteral("人才网站列表"));

    QCOMPARE(w.centralWidget(), w.pgcMain);
    QCOMPARE(w.pgcMain->count(), 1);
    QCOMPARE(sheetAt(w, 0), w.tsZx);
    QCOMPARE(w.tsZx->name(), "tsZx");
    QCOMPARE(w.tsZx->tag(), 1);
    QCOMPARE(w.pgcMain->tabText(0), QStringLiteral("深圳澜岳猎头系统"));
    QCOMPARE(w.tsZx->browserViews(), QList<TChromium*>{w.chrmZx});
    QCOMPARE(TfrmMain::hostTab(w.chrmZx), w.tsZx);
    // The view reaches about:blank asynchronously, hence the retrying compare.
    QTRY_COMPARE_WITH_TIMEOUT(w.chrmZx->url(), QUrl("about:blank"), kWait);

    QCOMPARE(w.il1.size(), 1);
    QCOMPARE(w.il1[0].pixmap(16, 16).size(), QSize(16, 16));
    QVERIFY(!w.il1[0].pixmap(16, 16).toImage().isNull());
    // A screen at 200 % gets the drawn double, not the small one blown up.
    QVERIFY(w.il1[0].availableSizes().contains(QSize(32, 32)));
    // The upload timer exists from construction but is not started; its interval is 15000 ms.
    QVERIFY(!w.timerUpload->isActive());
    QCOMPARE(w.timerUpload->interval(), 15000);
}

void MainWindowTest::openBrowserTabAndFindByName() {
    TfrmMain w;
    w.show();
    // Arguments are name, caption, tag, address and kind; the new tab is appended at index 1 and
    // made current.
    TabSheet* site = w.openBrowserTab("ts3A5F", "某网站", -1, url("/site/page/site-tab"), TabKind::Site);
    QCOMPARE(w.pgcMain->count(), 2);
    QCOMPARE(sheetAt(w, 1), site);
    QCOMPARE(w.pgcMain->currentWidget(), site);
    QCOMPARE(site->name(), "ts3A5F");
    QCOMPARE(site->tag(), -1);
    QCOMPARE(w.tabCaption(site), QStringLiteral("某网站"));
    // Exactly one request for the page: opening the tab loads it once.
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("/site/page/site-tab"), 1, kWait);
    // The site tab carries the handler set: its title arrives as caption.
    QTRY_COMPARE_WITH_TIMEOUT(w.tabCaption(site), "site-tab", kWait);

    // Names match without regard to case, and only whole names match: the prefix "ts3A5" finds
    // nothing.
    QCOMPARE(w.findTab("ts3a5f"), site);
    QCOMPARE(w.findTab("TS3A5F"), site);
    QCOMPARE(w.findTab("TSZX"), w.tsZx);
    QCOMPARE(w.findTab("ts3A5"), nullptr);
    // Popup tabs have no name and are never found.
    TabSheet* popup = w.openBrowserTab("", "下载", -1, "about:blank", TabKind::Popup);
    QCOMPARE(w.pgcMain->currentWidget(), popup);
    // An empty name finds nothing, even though the popup just opened has an empty name.
    QCOMPARE(w.findTab(""), nullptr);

    w.activateTab(w.tsZx);
    QCOMPARE(w.pgcMain->currentWidget(), w.tsZx);
}

// Each row gives the opener tab's tag and whether requests should carry the token header; only the
// server tab's tag 1 expects it.
void MainWindowTest::popupsBecomeTabsWithTheOpenersTag_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("header");
    QTest::newRow("server tab") << 1 << true;
    QTest::newRow("site with automatic upload") << 2 << false;
    QTest::newRow("other site") << -1 << false;
}

void MainWindowTest::popupsBecomeTabsWithTheOpenersTag() {
    QFETCH(int, tag);
    QFETCH(bool, header);
    // Distinct per row so server counts stay apart: tag 1 gives "chain2", tag 2 gives "chain3",
    // tag -1 gives "chain0".
    const std::string name = "chain" + std::to_string(tag + 1);
    TfrmMain w;
    w.show();
    std::atomic<int> tokens{0};
    // Each call gives a fresh token, "tok-1", "tok-2" and so on; the checks below look only at the
    // "tok-" prefix.
    w.setTokenHeaderProvider([&] { return "tok-" + std::to_string(++tokens); });

    TChromium* opener = w.chrmZx;
    // Tag 1 uses the main view with handlers and a server address, as at start; other tags open a
    // site tab with that tag, whose view becomes the opener.
    if (tag == 1) {
        w.attachHandlers(w.chrmZx, 1); // as the start sequence does
        w.setServerAddress(server->url("/"));
        QVERIFY(loadAndWait(w.chrmZx, url("/site/chain/" + name)));
    } else {
        TabSheet* site = w.openBrowserTab("site", "site", tag, url("/site/chain/" + name), TabKind::Site);
        opener = viewOf(site);
        // Waiting for the page's title ensures the page, and its link, is loaded before the click.
        QTRY_COMPARE_WITH_TIMEOUT(w.tabCaption(site), "chain", kWait);
    }
    // The two popup tabs are expected at indices before and before + 1.
    const int before = w.pgcMain->count();
    QStringList captionsWhenActivated;
    // Records each tab's caption at the moment it becomes current; two "下载" entries show each
    // popup is activated before its page's title arrives.
    connect(w.pgcMain, &QTabWidget::currentChanged, this,
            [&](int i) { captionsWhenActivated << w.pgcMain->tabText(i); });

    // The page's link opens a new window, whose page opens a further one.
    runScript(opener, "document.getElementById('blank').click(); true");
    QTRY_COMPARE_WITH_TIMEOUT(w.pgcMain->count(), before + 2, kWait);
    TabSheet* first = sheetAt(w, before);
    TabSheet* second = sheetAt(w, before + 1);
    for (TabSheet* popup : {first, second}) {
        QCOMPARE(popup->tag(), tag);
        QVERIFY(popup->name().isEmpty());
    }
    // Both popups became current in turn, and the last one opened stays current.
    QCOMPARE(captionsWhenActivated, QStringList({"下载", "下载"}));
    QCOMPARE(w.pgcMain->currentWidget(), second);
    QTRY_COMPARE_WITH_TIMEOUT(w.tabCaption(first), "opener", kWait);
    QTRY_COMPARE_WITH_TIMEOUT(w.tabCaption(second), qs(name + "-end"), kWait);
    // In the tag 1 row there is no "site" tab, so this compares tag with itself; otherwise the
    // site tab's tag is unchanged.
    QCOMPARE(w.findTab("site") ? w.findTab("site")->tag() : tag, tag);

    // The chain's four requests: the opener page, the first popup's page, the end page and its
    // image; waiting for the image's request implies the earlier ones have been made.
    const std::string pages[] = {"/site/chain/" + name, "/site/opener/" + name,
                                 "/site/page/" + name + "-end", "/site/res/" + name + "-end.gif"};
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount(pages[3]), 1, kWait);
    for (const std::string& page : pages) {
        QCOMPARE(server->requestCount(page), 1);
        // The header named "kelvara" must start with "tok-" when header is true and be empty
        // otherwise, on every page of the chain.
        const QString value = qs(server->lastHeader(page, "kelvara"));
        QVERIFY2(header ? value.startsWith("tok-") : value.isEmpty(),
                 qPrintable(qs(page) + ": " + value));
    }
}

// Tab titles, given to the page through its address, must reach the tab text whole.
void MainWindowTest::titlesBecomeFullCaptions_data() {
    QTest::addColumn<bool>("serverTab");
    QTest::addColumn<QString>("title");
    QString longTitle;
    // One character per step until 200: steps with i % 3 == 0 add the digit i % 10 ("0", "3", "6",
    // "9", "2"…), the rest add 猎, giving exactly 200 characters.
    for (int i = 0; longTitle.size() < 200; ++i)
        longTitle += (i % 3 ? QStringLiteral("猎") : QString::number(i % 10));
    QTest::newRow("server tab") << true << QStringLiteral("澜岳服务器 登录");
    QTest::newRow("200 characters") << false << longTitle;
}

void MainWindowTest::titlesBecomeFullCaptions() {
    QFETCH(bool, serverTab);
    QFETCH(QString, title);
    TfrmMain w;
    w.show();
    const std::string path = "/site/page/title?t=" + kv::test::urlEncode(title.toStdString());
    TabSheet* sheet = w.tsZx;
    if (serverTab) {
        w.attachHandlers(w.chrmZx, 1);
        w.chrmZx->load(url(path));
    } else {
        sheet = w.openBrowserTab("t", "t", 2, url(path), TabKind::Site);
    }
    QTRY_COMPARE_WITH_TIMEOUT(w.tabCaption(sheet), title, kWait);
    // The tab bar's own text has the title's full length, so the caption is not shortened.
    QCOMPARE(w.pgcMain->tabBar()->tabText(w.pgcMain->indexOf(sheet)).size(), title.size());
}

void MainWindowTest::doubleClickClosesTabs_data() {
    // Tabs: 0 server, 1 A, 2 B, 3 C. "hidden" hides A's button first.
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QString>("active");
    const QStringList all{"tsZx", "A", "B", "C"};
    QTest::newRow("server tab stays") << "" << 0 << "left-double" << all << "tsZx";
    // After a close, the expected current tab is the nearest earlier tab with a visible button: A
    // when B closes, B when C closes, tsZx when A's button is hidden.
    QTest::newRow("third tab closes") << "" << 2 << "left-double" << QStringList{"tsZx", "A", "C"} << "A";
    QTest::newRow("last tab closes") << "" << 3 << "left-double" << QStringList{"tsZx", "A", "B"} << "B";
    QTest::newRow("hidden button between") << "A" << 2 << "left-double"
                                           << QStringList{"tsZx", "A", "C"} << "tsZx";
    // A single click only switches tabs; nothing closes.
    QTest::newRow("single click switches") << "" << 2 << "left-single" << all << "B";
    // A right double-click closes nothing and leaves C, the last opened, current.
    QTest::newRow("right double-click") << "" << 2 << "right-double" << all << "C";
    // Clicked -1 means a double-click on the page area, which closes nothing.
    QTest::newRow("page area") << "" << -1 << "left-double" << all << "C";
}

void MainWindowTest::doubleClickClosesTabs() {
    QFETCH(QString, hidden);
    QFETCH(int, clicked);
    QFETCH(QString, how);
    QFETCH(QStringList, remaining);
    QFETCH(QString, active);
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Each opened tab becomes current, so C is current before the click.
    for (const char* name : {"A", "B", "C"})
        w.openBrowserTab(name, name, -1, "about:blank", TabKind::Site);
    if (!hidden.isEmpty())
        w.setTabButtonVisible(w.findTab(hidden), false);
    // Taken before the click, since closing deletes the sheet; the QPointer turns null once the
    // view is deleted. Tab 0 and the page area have no view to watch.
    QPointer<TChromium> clickedView = clicked > 0 ? viewOf(sheetAt(w, clicked)) : nullptr;

    QTabBar* bar = w.pgcMain->tabBar();
    // A page-area click goes to the centre of the current page; otherwise to the centre of the
    // clicked tab on the bar.
    QWidget* target = clicked < 0 ? w.pgcMain->currentWidget() : static_cast<QWidget*>(bar);
    const QPoint where = clicked < 0 ? target->rect().center() : bar->tabRect(clicked).center();
    // As the system delivers a double-click: a whole click, then the second
    // press marked as double.
    const Qt::MouseButton button = how.startsWith("left") ? Qt::LeftButton : Qt::RightButton;
    QTest::mouseClick(target, button, {}, where);
    if (how.endsWith("double"))
        QTest::mouseDClick(target, button, {}, where);

    QStringList names;
    for (int i = 0; i < w.pgcMain->count(); ++i)
        names << sheetAt(w, i)->name();
    QCOMPARE(names, remaining);
    QCOMPARE(static_cast<TabSheet*>(w.pgcMain->currentWidget())->name(), active);
    // Deletion of the closed tab's view may come later, hence the retrying wait.
    if (remaining.size() < 4) // the closed tab's view goes with it
        QTRY_VERIFY_WITH_TIMEOUT(clickedView.isNull(), kWait);
}

void MainWindowTest::focusLeavingAPopupTabReleasesItsView() {
    TfrmMain w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.attachHandlers(w.chrmZx, 1);
    // The server tab, with handlers attached, loads a page whose "open" link makes a popup tab at
    // index 2.
    QVERIFY(loadAndWait(w.chrmZx, url("/site/links/focus")));
    TabSheet* site = w.openBrowserTab("site", "site", 2, url("/site/page/focus-site"), TabKind::Site);
    QPointer<TChromium> siteView = viewOf(site);
    w.activateTab(w.tsZx);
    runScript(w.chrmZx, "document.getElementById('open').click(); true");
    QTRY_COMPARE_WITH_TIMEOUT(w.pgcMain->count(), 3, kWait);
    TabSheet* popup = sheetAt(w, 2);
    QTRY_COMPARE_WITH_TIMEOUT(w.tabCaption(popup), "focus-open", kWait);
    QPointer<TChromium> popupView = viewOf(popup);

    // Focus moves inside the popup tab, then to the site tab: the popup's view goes.
    popupView->setFocus();
    // Focus must first be inside the popup tab, or moving it away would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(popup->isAncestorOf(QApplication::focusWidget()), kWait);
    QVERIFY(popupView);
    w.activateTab(site);
    siteView->setFocus();
    // The popup's view is deleted once focus moves to the site tab, but the tab stays at index 2
    // with its caption.
    QTRY_VERIFY_WITH_TIMEOUT(popupView.isNull(), kWait);
    QVERIFY(popup->browserViews().isEmpty());
    QCOMPARE(w.pgcMain->indexOf(popup), 2);
    QCOMPARE(w.tabCaption(popup), "focus-open");

    // Leaving a site tab releases nothing.
    QTRY_VERIFY_WITH_TIMEOUT(site->isAncestorOf(QApplication::focusWidget()), kWait);
    w.activateTab(w.tsZx);
    w.chrmZx->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(w.tsZx->isAncestorOf(QApplication::focusWidget()), kWait);
    // The site tab's view survives focus leaving it.
    QVERIFY(siteView);

    // The emptied tab still closes on a double-click.
    const QPoint emptied = w.pgcMain->tabBar()->tabRect(2).center();
    QTest::mouseClick(w.pgcMain->tabBar(), Qt::LeftButton, {}, emptied);
    QTest::mouseDClick(w.pgcMain->tabBar(), Qt::LeftButton, {}, emptied);
    // Only the emptied popup tab closed; tsZx and the site tab remain.
    QCOMPARE(w.pgcMain->count(), 2);
}

// F10 reaches the menu bar without a mouse; the arrows walk it and Enter
// chooses an item.
void MainWindowTest::theMenuBarByKeyboard() {
    TfrmMain w;
    w.show();
    w.activateWindow();
    // Wayland activates the window some time after it is drawn, and
    // isActiveWindow() may say so before the toolkit has a focus window,
    // whose shortcuts are the only ones that work.
    QTRY_VERIFY(w.isActiveWindow() && QGuiApplication::focusWindow() == w.windowHandle());
    QTest::keyClick(&w, Qt::Key_F10);
    // Retried because the menu bar's activation after F10 may arrive later; the arrow keys
    // afterwards move it at once.
    QTRY_COMPARE(w.mmZx->activeAction(), w.mmZxUrlSet);
    QTest::keyClick(w.mmZx, Qt::Key_Right);
    QCOMPARE(w.mmZx->activeAction(), w.mmJobUrlSet);
    QTest::keyClick(w.mmZx, Qt::Key_Right);
    // The submenu's own action is the third stop; Right moves across the bar without opening it.
    QCOMPARE(w.mmZx->activeAction(), w.mmJobUrlList->menuAction());
    QTest::keyClick(w.mmZx, Qt::Key_Right);
    QCOMPARE(w.mmZx->activeAction(), w.mmUploadHistory);
    // The spy is set before Return so the triggered signal is not missed.
    QSignalSpy chosen(w.mmUploadHistory, &QAction::triggered);
    QTest::keyClick(w.mmZx, Qt::Key_Return);
    QTRY_COMPARE(chosen.size(), 1);
}

// Builds the application and runs every slot of MainWindowTest in order.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
