// The sites menu of the main window (setSubMenu, MenuClick) and the two menu
// handlers that show the dialogs, with the real engine and the stand-in server.
#include "client/browser/tchromium.h"
#include "client/ui/tfrm_job_url.h"
#include "client/ui/tfrm_main.h"
#include "client/ui/tfrm_set_url.h"
#include "client/ui/tmenu_item_extended.h"
#include "tests/gui/dialogs/temp_working_folder.h"
#include "tests/gui/startup/startup_fixture.h"
#include "tests/support/standin_server.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using kv::test::StandinServer;
using startup_test::ModalAnswer;
using startup_test::qs;

namespace {

constexpr int kWait = 20000;

// One expected menu item: caption, name, Value, AutoUpload (which also means
// the flag image).
struct Item {
    // caption is the action text, name its objectName, and value its "Value" property. The
    // defaulted operator== compares all four fields, so a QCOMPARE of whole lists fails on any
    // single difference.
    QString caption, name, value;
    bool autoUpload;
    bool operator==(const Item&) const = default;
};

// Reads the sites submenu back in menu order, so a test can compare the whole menu at once. Three
// kinds of action become a marker Item whose caption can never match a real expectation: a plain
// action, an item whose icon disagrees with its AutoUpload flag, and an item not owned by the
// window.
QList<Item> menuItems(const TfrmMain& w) {
    QList<Item> items;
    for (QAction* action : w.mmJobUrlList->actions()) {
        auto* item = qobject_cast<TMenuItemExtended*>(action);
        if (!item) {
            items << Item{"<not a site item>", action->objectName(), {}, false};
            continue;
        }
        // The image goes with the flag; the item is the window's.
        if (item->icon().isNull() == item->autoUpload() || item->parent() != &w)
            items << Item{"<image or owner wrong>", item->objectName(), {}, false};
        else
            items << Item{item->text(), item->objectName(), item->property("Value").toString(),
                          item->property("AutoUpload").toBool()};
    }
    return items;
}

// Returns the first menu action whose text equals caption, cast to TMenuItemExtended. It returns
// null both when no action has that text and when the match is a plain QAction; callers catch
// either case with QVERIFY.
TMenuItemExtended* siteItem(const TfrmMain& w, const QString& caption) {
    for (QAction* action : w.mmJobUrlList->actions())
        if (action->text() == caption)
            return qobject_cast<TMenuItemExtended*>(action);
    return nullptr;
}

// Yields the first browser view of the sheet, or null for a sheet without one.
TChromium* viewOf(TabSheet* sheet) {
    const auto views = sheet->browserViews();
    return views.isEmpty() ? nullptr : views.first();
}

} // namespace

// Registers QList<Item> as a meta-type so that setSubMenuListsTheSites_data can use it as a QTest
// data column.
Q_DECLARE_METATYPE(QList<Item>)

class SitesMenuTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StandinServer> server;

private slots:
    void initTestCase() { server = std::make_unique<StandinServer>(); }
    void init() { server->reset(); }

    void setSubMenuListsTheSites_data();
    void setSubMenuListsTheSites();
    void setSubMenuReplacesTheOldItems();
    void menuClickOpensOrActivatesTheSiteTab_data();
    void menuClickOpensOrActivatesTheSiteTab();
    void menuClickIgnoresOtherItems();
    void mmJobUrlSetClickRebuildsTheMenu_data();
    void mmJobUrlSetClickRebuildsTheMenu();
    void mmZxUrlSetClickLoadsTheAcceptedAddress_data();
    void mmZxUrlSetClickLoadsTheAcceptedAddress();
};

void SitesMenuTest::setSubMenuListsTheSites_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QList<Item>>("items");
    // MD5 key texts of the names (UTF-8 is the code page of the test).
    const QString zhaopin = "MenuC9F8F29740C0F46551F14647981B48B1";       // "Zhaopin"
    const QString chinese = "Menu31BCD8D1F6C78922260BBB3AC8D76525";       // "智联招聘"
    QTest::newRow("no file") << QByteArray("<none>") << QList<Item>{};
    // The section name must match exactly, so entries under JOB_URLSX give no menu items.
    QTest::newRow("no JOB_URLS section")
        << QByteArray("[server]\r\nhost=http://\r\n[JOB_URLSX]\r\nZhaopin=1_http://a/\r\n") << QList<Item>{};
    QTest::newRow("automatic upload") << QByteArray("[JOB_URLS]\r\nZhaopin=1_http://a/\r\n")
                                      << QList<Item>{{"Zhaopin", zhaopin, "http://a/", true}};
    // Only a leading flag counts. Here "1_" sits at the end, so the whole value is kept, and a
    // value with no leading flag means automatic upload.
    QTest::newRow("value without a flag")
        << QByteArray("[JOB_URLS]\r\nZhaopin=http://b/x?1_\r\n")
        << QList<Item>{{"Zhaopin", zhaopin, "http://b/x?1_", true}};
    // "0_" is stripped even with nothing after it, giving an empty Value and no automatic upload.
    QTest::newRow("0_ and nothing behind it") << QByteArray("[JOB_URLS]\r\nZhaopin=0_\r\n")
                                              << QList<Item>{{"Zhaopin", zhaopin, "", false}};
    // An empty value has no "0_", so it counts as automatic upload.
    QTest::newRow("empty value") << QByteArray("[JOB_URLS]\r\nZhaopin=\r\n")
                                 << QList<Item>{{"Zhaopin", zhaopin, "", true}};
    QTest::newRow("Chinese name, file order")
        << QStringLiteral("[JOB_URLS]\r\n智联招聘=0_http://zhaopin.example/\r\nZhaopin=1_http://a/\r\n").toUtf8()
        << QList<Item>{{QStringLiteral("智联招聘"), chinese, "http://zhaopin.example/", false},
                       {"Zhaopin", zhaopin, "http://a/", true}};
    // The file serves a name in any letter case from its first entry: a
    // second entry in another case is no second site.
    QTest::newRow("a name differing only in case")
        << QByteArray("[JOB_URLS]\r\nZhaopin=0_http://a/\r\nZHAOPIN=1_http://b/\r\nzhaopin=1_http://c/\r\n")
        << QList<Item>{{"Zhaopin", zhaopin, "http://a/", false}};
}

// A fresh window in a fresh working folder, so the menu reflects only this row's settings.
void SitesMenuTest::setSubMenuListsTheSites() {
    QFETCH(QByteArray, settings);
    QFETCH(QList<Item>, items);
    TempWorkingFolder folder;
    if (settings != "<none>")
        TempWorkingFolder::setSettings(settings);
    TfrmMain w;
    w.setSubMenu();
    QCOMPARE(menuItems(w), items);
}

// Checks that setSubMenu rebuilds rather than appends. The QPointers turn null only if the old
// actions are deleted, which tells deletion apart from mere removal from the menu.
void SitesMenuTest::setSubMenuReplacesTheOldItems() {
    TempWorkingFolder folder;
    TempWorkingFolder::setSettings("[JOB_URLS]\r\nA=1_http://a/\r\nB=0_http://b/\r\n");
    TfrmMain w;
    w.setSubMenu();
    QPointer<QAction> oldA = siteItem(w, "A"), oldB = siteItem(w, "B");
    QVERIFY(oldA && oldB);
    TempWorkingFolder::setSettings("[JOB_URLS]\r\nA=0_http://a2/\r\n");
    w.setSubMenu();
    // The old items are gone, not only out of the menu; one item per name.
    QVERIFY(oldA.isNull() && oldB.isNull());
    QCOMPARE(menuItems(w), (QList<Item>{{"A", "Menu7FC56270E7A70FA81A5935B72EACBE29", "http://a2/", false}}));
    // findChildren also counts items that were taken out of the menu but are still owned by the
    // window, so this catches leftovers.
    QCOMPARE(w.findChildren<TMenuItemExtended*>().size(), 1);
    // Empty settings leave no JOB_URLS section, so both the menu and the window's children must
    // end up empty.
    TempWorkingFolder::setSettings("");
    w.setSubMenu();
    QVERIFY(w.mmJobUrlList->actions().isEmpty());
    QVERIFY(w.findChildren<TMenuItemExtended*>().isEmpty());
}

// The tab's Tag follows the flag: "1_" and no flag both give 2, and "0_" gives -1.
void SitesMenuTest::menuClickOpensOrActivatesTheSiteTab_data() {
    QTest::addColumn<QByteArray>("flag");
    QTest::addColumn<int>("tag");
    QTest::newRow("automatic upload: Tag 2") << QByteArray("1_") << 2;
    QTest::newRow("no flag: Tag 2") << QByteArray("") << 2;
    QTest::newRow("0_: Tag -1") << QByteArray("0_") << -1;
}

void SitesMenuTest::menuClickOpensOrActivatesTheSiteTab() {
    QFETCH(QByteArray, flag);
    QFETCH(int, tag);
    // Each row asks for its own page. Tag 2 gives "/site/page/menu3" and tag -1 gives
    // "/site/page/menu0". The later caption check expects the last segment, "menu3" or "menu0", as
    // the page title.
    const std::string page = "/site/page/menu" + std::to_string(tag + 1);
    TempWorkingFolder folder;
    // "Other" adds a second site, which later checks use to open a third tab.
    TempWorkingFolder::setSettings(QStringLiteral("[JOB_URLS]\r\n人才网=").toUtf8() + flag +
                                   QByteArray::fromStdString(server->url(page)) + "\r\nOther=1_about:blank\r\n");
    TfrmMain w;
    w.show();
    w.setSubMenu();
    TMenuItemExtended* item = siteItem(w, QStringLiteral("人才网"));
    QVERIFY(item);
    // The tab name is "Tab" plus the item's object name without its first four characters. For
    // example, "MenuAB12" gives "TabAB12".
    const QString tabName = "Tab" + item->objectName().mid(4);

    item->trigger();
    // There are two tabs, the first one and the new site tab, and the site tab sits at index 1.
    QCOMPARE(w.pgcMain->count(), 2);
    TabSheet* tab = w.findTab(tabName);
    QVERIFY(tab);
    QCOMPARE(tab->name(), tabName);
    QCOMPARE(tab->tag(), tag);
    QCOMPARE(w.pgcMain->currentWidget(), tab);
    QCOMPARE(w.pgcMain->indexOf(tab), 1);
    QCOMPARE(w.tabCaption(tab), QStringLiteral("人才网"));
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount(page), 1, kWait);
    // The caption is the site name until the page's title arrives.
    QTRY_COMPARE_WITH_TIMEOUT(w.tabCaption(tab), qs(page.substr(page.rfind('/') + 1)), kWait);
    QVERIFY(!viewOf(tab)->hasBeforeResourceLoad()); // no identification header on a site tab

    // Chosen again: the same tab comes to the front, nothing is reloaded.
    w.activateTab(w.tsZx);
    item->trigger();
    QCOMPARE(w.pgcMain->count(), 2);
    QCOMPARE(w.pgcMain->currentWidget(), tab);
    // With a third tab open, the trigger has to pick out the site tab among several.
    siteItem(w, "Other")->trigger();
    QCOMPARE(w.pgcMain->count(), 3);
    item->trigger();
    QCOMPARE(w.pgcMain->currentWidget(), tab);
    // Absence cannot be polled for, so the test waits a fixed 200 ms and then requires the count
    // to still be 1.
    QTest::qWait(200); // a reload would have reached the stand-in by now
    QCOMPARE(server->requestCount(page), 1);

    // Closed, then chosen again: a new tab loads the address afresh.
    w.closeTab(tab);
    QCOMPARE(w.pgcMain->count(), 2);
    item->trigger();
    QCOMPARE(w.pgcMain->count(), 3);
    TabSheet* again = w.findTab(tabName);
    QVERIFY(again);
    QCOMPARE(w.pgcMain->indexOf(again), 2);
    QCOMPARE(again->tag(), tag);
    QCOMPARE(w.pgcMain->currentWidget(), again);
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount(page), 2, kWait);
}

// Only TMenuItemExtended actions open tabs. A plain QAction with a site-like object name is
// ignored, and so is null, leaving just the first tab.
void SitesMenuTest::menuClickIgnoresOtherItems() {
    TempWorkingFolder folder;
    TfrmMain w;
    QAction plain(QStringLiteral("人才网"));
    plain.setObjectName("MenuC9F8F29740C0F46551F14647981B48B1");
    w.MenuClick(&plain);
    w.MenuClick(nullptr);
    QCOMPARE(w.pgcMain->count(), 1);
}

void SitesMenuTest::mmJobUrlSetClickRebuildsTheMenu_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("a site saved in the dialog") << true;
    QTest::newRow("dialog closed at once") << false;
}

void SitesMenuTest::mmJobUrlSetClickRebuildsTheMenu() {
    QFETCH(bool, save);
    TempWorkingFolder folder;
    TempWorkingFolder::setSettings("[JOB_URLS]\r\nA=1_http://a/\r\n");
    TfrmMain w;
    TfrmJobUrl frmJobUrl;
    w.setFrmJobUrl(&frmJobUrl);
    w.setSubMenu();
    // Changed behind the menu's back: the menu follows the file after the dialog either way.
    TempWorkingFolder::setSettings("[JOB_URLS]\r\nA=0_http://a/\r\n");
    bool menuUntouchedWhileShown = false;
    // The test relies on the callback receiving the dialog while it is shown and on times()
    // reporting one run per trigger.
    ModalAnswer<TfrmJobUrl> answer([&](TfrmJobUrl* dialog) {
        menuUntouchedWhileShown = menuItems(w).size() == 1 && menuItems(w)[0].autoUpload;
        if (save) {
            dialog->edtJobName->setText(QStringLiteral("新网站"));
            dialog->edtJobUrl->setText("http://new.example/");
            dialog->chkDoau->setChecked(false);
            // In both rows Cancel closes the dialog. With save, the new site is stored first with
            // automatic upload unchecked, so it is expected with the flag false.
            dialog->btnSave->click();
        }
        dialog->btnCancel->click();
    });
    w.mmJobUrlSet->trigger();
    QCOMPARE(answer.times(), 1);
    QVERIFY(menuUntouchedWhileShown);
    QList<Item> expected{{"A", "Menu7FC56270E7A70FA81A5935B72EACBE29", "http://a/", false}};
    if (save)
        expected << Item{QStringLiteral("新网站"), "Menu" + QCryptographicHash::hash(QStringLiteral("新网站").toUtf8(),
                                                                                   QCryptographicHash::Md5)
                                                              .toHex()
                                                              .toUpper(),
                         "http://new.example/", false};
    QCOMPARE(menuItems(w), expected);
}

void SitesMenuTest::mmZxUrlSetClickLoadsTheAcceptedAddress_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK: the new address is loaded") << true;
    QTest::newRow("Cancel: nothing happens") << false;
}

void SitesMenuTest::mmZxUrlSetClickLoadsTheAcceptedAddress() {
    QFETCH(bool, ok);
    TempWorkingFolder folder;
    const QByteArray settings = "[server]\r\nhost=" + QByteArray::fromStdString(server->url("/login")) + "\r\n";
    TempWorkingFolder::setSettings(settings);
    TfrmMain w;
    TfrmSetUrl frmSetUrl;
    w.setFrmSetUrl(&frmSetUrl);
    w.show();
    // The server handlers are attached before loading, so requests from chrmZx carry the "kelvara"
    // header checked later.
    w.attachHandlers(w.chrmZx, TfrmMain::kTagServer);
    w.chrmZx->load(qs(server->url("/site/page/before")));
    QTRY_COMPARE_WITH_TIMEOUT(w.chrmZx->title(), "before", kWait);

    // The new server: the stand-in's root, which is a login page of its own.
    const QString typed = qs(server->url("/"));
    QString shown;
    // The callback records the field, types the new address, then presses OK or Cancel depending
    // on the row.
    ModalAnswer<TfrmSetUrl> answer([&](TfrmSetUrl* dialog) {
        shown = dialog->edtUrl->text();
        dialog->edtUrl->setText(typed);
        (ok ? dialog->btnOk : dialog->btnCancel)->click();
    });
    w.mmZxUrlSet->trigger();
    QCOMPARE(answer.times(), 1);
    QCOMPARE(shown, qs(server->url("/login")));
    if (ok) {
        QTRY_COMPARE_WITH_TIMEOUT(w.chrmZx->url(), QUrl(typed), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("/"), 2, kWait); // the check and the page
        QVERIFY(!server->lastHeader("/", "kelvara").empty());
        // On OK the settings file holds exactly the new host and nothing else.
        QCOMPARE(TempWorkingFolder::settings(), "[server]\r\nhost=" + typed.toUtf8() + "\r\n");
    } else {
        QTest::qWait(200); // a load would have reached the stand-in by now
        QCOMPARE(server->requestCount("/"), 0);
        // On Cancel, chrmZx stays on the page loaded earlier.
        QCOMPARE(w.chrmZx->url(), QUrl(qs(server->url("/site/page/before"))));
        QCOMPARE(TempWorkingFolder::settings(), settings);
    }
    // Neither answer opens a tab.
    QCOMPARE(w.pgcMain->count(), 1);
}

// QTEST_MAIN creates the application object and runs each private slot, with every data row of the
// data-driven ones.
QTEST_MAIN(SitesMenuTest)
#include "sites_menu_test.moc"
