// TChromium over the real engine, against the stand-in server's /site/ pages.
#include "client/browser/context_menu.h"
#include "client/browser/engine_profile.h"
#include "client/browser/save_dialog.h"
#include "client/browser/tchromium.h"
#include "client/browser/tdownload_item.h"
#include "client/browser/tpopup_request.h"
#include "tests/support/standin_server.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtTest>

#include <memory>

using kv::test::StandinServer;

namespace {

// Timeout in milliseconds for every signal wait, script answer and QTRY check in this file; 20000
// gives each step 20 seconds.
constexpr int kWait = 20000;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The spy is attached before load() so a loadFinished that comes back quickly is still caught. The
// result is true only if a signal arrives within kWait and the second argument of the last one is
// true.
bool loadAndWait(TChromium& view, const QString& url) {
    QSignalSpy spy(&view, &TChromium::loadFinished);
    view.load(url);
    return spy.wait(kWait) && spy.last().at(1).toBool();
}

// The callback stores the value and sets done, while qWaitFor keeps the event loop running until
// then. On timeout it only warns and returns an invalid QVariant, so the caller's comparison fails
// instead of the test aborting here. World 0 is the default.
QVariant runAndWait(TChromium& view, const QString& code, quint32 world = 0) {
    QVariant result;
    bool done = false;
    view.runScript(code, world, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kWait))
        qWarning("script did not answer: %s", qPrintable(code));
    return result;
}

// Separators become "|" so a menu's layout can be compared as a plain list. Hidden actions are
// left out, so hiding an entry counts the same as removing it.
QStringList visibleTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
        if (a->isVisible())
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return texts;
}

} // namespace

class BrowserTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StandinServer> server;
    QString url(const std::string& path) { return qs(server->url(path)); }

private slots:
    void initTestCase();
    void engineStartsWithFirstViewSharedOffTheRecordProfile();
    void headerLinesOnlyOnViewsWithHandler();
    void aRedirectElsewhereLeavesTheLinesBehind();
    void scriptsRunInTheRequestedWorld();
    void popupGoesIntoTheViewThatTakesIt();
    void viewSourceIsNeverCarriedOut();
    void pruneContextMenu_data();
    void pruneContextMenu();
    void rightClickShowsPrunedStandardMenu();
    void downloads_data();
    void downloads();
};

// One server serves every test, and its request counts and last headers build up across them. That
// is why each test asks for its own distinct paths.
void BrowserTest::initTestCase() { server = std::make_unique<StandinServer>(); }

// Qt Test runs slots in declaration order, so this is the first test to create a TChromium.
// engineStarted() can only be false here.
void BrowserTest::engineStartsWithFirstViewSharedOffTheRecordProfile() {
    QVERIFY(!kv::browser::engineStarted());
    TChromium first;
    QVERIFY(kv::browser::engineStarted());
    TChromium second;
    QCOMPARE(first.page()->profile(), second.page()->profile());
    QVERIFY(first.page()->profile()->isOffTheRecord());

    QVERIFY(loadAndWait(first, url("/site/page/lang")));
    // The language shows both in the request header and in the page's script environment.
    QVERIFY(qs(server->lastHeader("/site/page/lang", "Accept-Language")).startsWith("zh-CN"));
    QCOMPARE(runAndWait(first, "navigator.language").toString(), "zh-CN");
}

void BrowserTest::headerLinesOnlyOnViewsWithHandler() {
    TChromium withHandler;
    TChromium without;
    QVERIFY(!withHandler.hasBeforeResourceLoad());
    // The token comes from the last path segment. For example, /site/page/hdr-a gives "tok-hdr-a"
    // and /site/res/hdr-a.gif gives "tok-hdr-a.gif", which shows the handler runs for each request
    // with that request's own URL.
    withHandler.setBeforeResourceLoad([](const QUrl& url) {
        return kv::browser::HeaderLines{{"kelvara", "tok-" + url.path().section('/', -1).toUtf8()}};
    });
    QVERIFY(withHandler.hasBeforeResourceLoad());

    QVERIFY(loadAndWait(withHandler, url("/site/page/hdr-a")));
    QVERIFY(loadAndWait(without, url("/site/page/hdr-b")));
    QCOMPARE(server->lastHeader("/site/page/hdr-a", "kelvara"), "tok-hdr-a");
    // Sub-resources of the page carry it too.
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("/site/res/hdr-a.gif"), 1, kWait);
    QCOMPARE(server->lastHeader("/site/res/hdr-a.gif", "kelvara"), "tok-hdr-a.gif");
    // The two views share a profile, yet the view without a handler sends no header, so a handler
    // stays with its own view.
    QCOMPARE(server->requestCount("/site/page/hdr-b"), 1);
    QCOMPARE(server->lastHeader("/site/page/hdr-b", "kelvara"), "");

    // A failing handler costs the request its header, not the request.
    withHandler.setBeforeResourceLoad(
        [](const QUrl&) -> kv::browser::HeaderLines { throw std::runtime_error("no token"); });
    // The load still succeeds even though the handler throws.
    QVERIFY(loadAndWait(withHandler, url("/site/page/hdr-c")));
    QCOMPARE(server->requestCount("/site/page/hdr-c"), 1);
    QCOMPARE(server->lastHeader("/site/page/hdr-c", "kelvara"), "");

    // An empty function clears the handler, and hasBeforeResourceLoad() then reports false again.
    withHandler.setBeforeResourceLoad({});
    QVERIFY(!withHandler.hasBeforeResourceLoad());
    QVERIFY(loadAndWait(withHandler, url("/site/page/hdr-d")));
    QCOMPARE(server->lastHeader("/site/page/hdr-d", "kelvara"), "");
}

// The engine follows a redirect with the lines of the request it redirects;
// a main frame redirected to an address that gets no lines goes there by a
// request of its own instead. A redirect that stays among addresses with lines
// is followed as it is.
void BrowserTest::aRedirectElsewhereLeavesTheLinesBehind() {
    TChromium view;
    // Lines for the stand-in as 127.0.0.1 only; "localhost" is another host.
    view.setBeforeResourceLoad([](const QUrl& url) {
        return url.host() == "127.0.0.1" ? kv::browser::HeaderLines{{"kelvara", "tok"}}
                                         : kv::browser::HeaderLines{};
    });
    // The same server and path, reached under the other host name, so that address gets no lines.
    const QString elsewhere = url("/site/page/redir-away").replace("127.0.0.1", "localhost");
    view.load(url("/site/redirect?to=" + kv::test::urlEncode(elsewhere.toStdString())));
    // load() does not wait, so the URL and then the title are polled until the redirected page has
    // arrived.
    QTRY_COMPARE_WITH_TIMEOUT(view.url(), QUrl(elsewhere), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("redir-away"), kWait);
    QCOMPARE(server->lastHeader("/site/redirect", "kelvara"), "tok");
    // A count of exactly one shows the engine did not both follow the redirect and also send a
    // fresh request of its own.
    QCOMPARE(server->requestCount("/site/page/redir-away"), 1);
    QCOMPARE(server->lastHeader("/site/page/redir-away", "kelvara"), "");

    view.load(url("/site/redirect?to=/site/page/redir-home"));
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("redir-home"), kWait);
    QCOMPARE(server->requestCount("/site/page/redir-home"), 1);
    QCOMPARE(server->lastHeader("/site/page/redir-home", "kelvara"), "tok");
}

void BrowserTest::scriptsRunInTheRequestedWorld() {
    TChromium view;
    QVERIFY(loadAndWait(view, url("/site/page/script?t=scripted")));
    QCOMPARE(runAndWait(view, "document.title").toString(), "scripted");
    // The trailing "true" gives the script a value to answer with. Only the side effect in world 0
    // matters here.
    runAndWait(view, "window.kvMark = 7; true");
    QCOMPARE(runAndWait(view, "window.kvMark").toInt(), 7);
    // Another world shares the document, not the page's variables.
    QCOMPARE(runAndWait(view, "typeof window.kvMark + ':' + document.title", 1).toString(),
             "undefined:scripted");
}

void BrowserTest::popupGoesIntoTheViewThatTakesIt() {
    TChromium opener;
    // The test owns the popup view. It is created only inside the afterCreated handler, and the
    // QTRY below waits for that.
    std::unique_ptr<TChromium> taken;
    QStringList events;
    connect(&opener, &TChromium::beforePopup, this, [&](TChromium* sender, const QUrl& target) {
        QCOMPARE(sender, &opener);
        events << "before " + target.path();
    });
    connect(&opener, &TChromium::afterCreated, this, [&](TChromium* sender, TPopupRequest* popup) {
        QCOMPARE(sender, &opener);
        events << "after " + popup->targetUrl().path();
        // openIn() hands the popup to the new view, after which the request reports itself as
        // opened.
        taken = std::make_unique<TChromium>();
        popup->openIn(taken.get());
        QVERIFY(popup->isOpened());
    });
    QVERIFY(loadAndWait(opener, url("/site/links/pop")));
    runAndWait(opener, "document.getElementById('open').click(); true");
    QTRY_VERIFY_WITH_TIMEOUT(taken, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(taken->title(), QStringLiteral("pop-open"), kWait);
    // Each signal fires exactly once, and beforePopup comes before afterCreated.
    QCOMPARE(events, QStringList({"before /site/page/pop-open", "after /site/page/pop-open"}));
    QCOMPARE(taken->url().path(), "/site/page/pop-open");
    // The opener relation survives: the popup can reach the page that opened it.
    QCOMPARE(runAndWait(*taken, "window.opener !== null").toBool(), true);
    // One request means the popup page was loaded only once, in the view that took it.
    QCOMPARE(server->requestCount("/site/page/pop-open"), 1);
}

void BrowserTest::viewSourceIsNeverCarriedOut() {
    TChromium view;
    // Counts every new-window attempt from the page, including one the source view might make.
    QSignalSpy popups(&view, &TChromium::beforePopup);
    QVERIFY(loadAndWait(view, url("/site/plain")));
    // The engine opens the source view synchronously inside the action.
    view.page()->triggerAction(QWebEnginePage::ViewSource);
    // Both routes are tried: the page's triggerAction() and the action object's own trigger().
    view.page()->action(QWebEnginePage::ViewSource)->trigger();
    // Because the source view would open synchronously, checking the count right away is enough.
    QCOMPARE(popups.count(), 0);
    // The same page still opens ordinary new windows.
    runAndWait(view, "window.open('/site/page/after-source'); true");
    QTRY_COMPARE_WITH_TIMEOUT(popups.count(), 1, kWait);
    // The second signal argument is the target URL.
    QCOMPARE(popups.at(0).at(1).toUrl().path(), "/site/page/after-source");
}

void BrowserTest::pruneContextMenu_data() {
    // Menus built from the page's own actions: "B" back, "F" forward, "R" reload,
    // "N" reload without cache, "S" stop, "V" view source, "|" separator,
    // "x"/"y" entries that stay.
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("shown");
    // Every entry is removed, so the call returns false, meaning there is nothing to show.
    QTest::newRow("navigation only") << "BFR|V" << QStringList{} << false;
    QTest::newRow("lone separator left") << "B|S" << QStringList{} << false;
    QTest::newRow("only separators") << "||" << QStringList{} << false;
    QTest::newRow("editing stays") << "BFR|x|V" << QStringList{"x"} << true;
    // Once B and N go, the two separators around them collapse into one: x, |, |, y becomes x | y.
    QTest::newRow("separator between kept") << "x|BN|y" << QStringList{"x", "|", "y"} << true;
    // The doubled separators collapse once V is removed, and the trailing one is dropped, which
    // leaves x | y.
    QTest::newRow("doubled separators") << "x||V|y|" << QStringList{"x", "|", "y"} << true;
}

void BrowserTest::pruneContextMenu() {
    QFETCH(QString, entries);
    QFETCH(QStringList, expected);
    QFETCH(bool, shown);
    TChromium view;
    QWebEnginePage* page = view.page();
    // page->action() returns the page's own QAction objects, the same ones a real context menu
    // holds.
    const QHash<QChar, QWebEnginePage::WebAction> pageActions{
        {'B', QWebEnginePage::Back},   {'F', QWebEnginePage::Forward},
        {'R', QWebEnginePage::Reload}, {'N', QWebEnginePage::ReloadAndBypassCache},
        {'S', QWebEnginePage::Stop},   {'V', QWebEnginePage::ViewSource}};
    QMenu menu;
    for (QChar c : entries) {
        if (c == '|')
            menu.addSeparator();
        else if (pageActions.contains(c))
            menu.addAction(page->action(pageActions[c]));
        else
            menu.addAction(QString(c));
    }
    QCOMPARE(kv::browser::pruneContextMenu(&menu, page), shown);
    QCOMPARE(visibleTexts(&menu), expected);
}

void BrowserTest::rightClickShowsPrunedStandardMenu() {
    TChromium view;
    // The view must be shown and exposed before mouse input can reach its input widget.
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(loadAndWait(view, url("/site/plain")));
    QMenu* shownMenu = nullptr;
    QStringList texts;
    // The menu's texts are taken when the signal fires, before the menu is shown.
    connect(&view, &TChromium::beforeContextMenu, this, [&](TChromium*, QMenu* menu) {
        shownMenu = menu;
        texts = visibleTexts(menu);
    });
    QTRY_VERIFY_WITH_TIMEOUT(view.inputWidget()->isVisible(), kWait);
    // Right after loading, the renderer may not take input yet; a click it
    // missed is repeated (a handful of times at most).
    for (int i = 0; i < 5 && !shownMenu; ++i) {
        // Each click waits up to 3 seconds for the menu. On a miss, a trivial script round trip
        // runs before the next try.
        QTest::mouseClick(view.inputWidget(), Qt::RightButton, {}, QPoint(50, 50));
        if (!QTest::qWaitFor([&] { return shownMenu != nullptr; }, 3000))
            runAndWait(view, "true");
    }
    QVERIFY(shownMenu);
    QWebEnginePage* page = view.page();
    // None of the six navigation actions may remain, checked both by object and by text.
    for (auto action : {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload,
                        QWebEnginePage::ReloadAndBypassCache, QWebEnginePage::Stop,
                        QWebEnginePage::ViewSource}) {
        QVERIFY2(!shownMenu->actions().contains(page->action(action)),
                 qPrintable(page->action(action)->text()));
        QVERIFY(!texts.contains(page->action(action)->text()));
    }
    QVERIFY(texts.isEmpty() || (texts.first() != "|" && texts.last() != "|"));
    // Joined, a pair of adjacent separators would read "|,|", as in "a,|,|,b".
    QVERIFY(!texts.join(',').contains("|,|"));
    // What is left is on screen; with nothing left no menu would open.
    if (!texts.isEmpty()) {
        // The menu opens asynchronously after the signal, so its visibility is polled before it is
        // closed.
        QTRY_VERIFY_WITH_TIMEOUT(shownMenu->isVisible(), kWait);
        shownMenu->close();
    }
}

void BrowserTest::downloads_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("saved");
    QTest::newRow("continue with a path") << "path" << true;
    QTest::newRow("dialog answered") << "dialog" << true;
    QTest::newRow("dialog cancelled") << "dialog-cancel" << false;
    QTest::newRow("nobody continues") << "ignore" << false;
}

void BrowserTest::downloads() {
    QFETCH(QString, how);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    TChromium view;
    // The data tag makes each row's name distinct. For example, "dialog cancelled" gives
    // "cv-dialog-cancelled.doc", so server counts and files never collide between rows.
    const QString fileName = "cv-" + QString(QTest::currentDataTag()).replace(' ', '-') + ".doc";
    const int size = 300000;
    QVERIFY(loadAndWait(view, url("/site/plain")));

    QString suggested;
    // For both "path" and "dialog" the file should end up here. In the dialog case the answer
    // overrides the suggested path.
    const QString target = dir.filePath("chosen.doc");
    int finalReports = 0, reports = 0;
    TDownloadItem* last = nullptr;
    connect(&view, &TChromium::beforeDownload, this, [&](TChromium* sender, TDownloadItem* item) {
        QCOMPARE(sender, &view);
        suggested = item->suggestedFileName();
        // "path" passes the target directly with no dialog. The dialog rows first set the dialog's
        // answer, with an empty answer meaning cancel. "ignore" never calls continueDownload at
        // all.
        if (how == "path") {
            item->continueDownload(target, false);
        } else if (how == "dialog") {
            kv::browser::SaveDialog::setNextAnswer(target);
            item->continueDownload(dir.filePath(suggested), true);
        } else if (how == "dialog-cancel") {
            kv::browser::SaveDialog::setNextAnswer(QString());
            item->continueDownload(dir.filePath(suggested), true);
        }
    });
    // Counts every progress report and separately the finished ones, and keeps the last item so
    // its state can be read.
    connect(&view, &TChromium::downloadUpdated, this, [&](TChromium*, TDownloadItem* item) {
        ++reports;
        last = item;
        if (item->isFinished())
            ++finalReports;
    });
    view.load(url("/site/file/" + fileName.toStdString() + "?size=" + std::to_string(size)));
    // The suggested name comes from the URL's last path segment.
    QTRY_COMPARE_WITH_TIMEOUT(suggested, fileName, kWait);
    if (saved) {
        // Exactly one finished report, and byte counts that match on both the item and the disk
        // file.
        QTRY_COMPARE_WITH_TIMEOUT(finalReports, 1, kWait);
        QVERIFY(last->isComplete());
        QVERIFY(!last->isInProgress());
        QCOMPARE(last->fullPath(), target);
        QCOMPARE(last->url().path(), "/site/file/" + fileName);
        QCOMPARE(last->receivedBytes(), size);
        QCOMPARE(QFileInfo(target).size(), size);
        QVERIFY(reports >= 1);
    } else {
        // A later download of the same view proves the engine moved on; the
        // refused one left nothing behind and reported nothing.
        disconnect(&view, &TChromium::beforeDownload, this, nullptr);
        connect(&view, &TChromium::beforeDownload, this, [&](TChromium*, TDownloadItem* item) {
            item->continueDownload(dir.filePath("later.doc"), false);
        });
        view.load(url("/site/file/later.doc?size=10"));
        // Only the later download finishes. The refused one produced no finished report, and the
        // folder holds no file of it.
        QTRY_COMPARE_WITH_TIMEOUT(finalReports, 1, kWait);
        QCOMPARE(last->fullPath(), dir.filePath("later.doc"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"later.doc"});
    }
    // Lets queued events run before the view and the temporary folder go out of scope.
    QTest::qWait(0);
}

// QTEST_MAIN creates the QApplication the widgets and menus need.
QTEST_MAIN(BrowserTest)
#include "browser_test.moc"
