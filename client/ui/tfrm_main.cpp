#include "client/ui/tfrm_main.h"

#include "client/browser/tchromium.h"
#include "client/browser/tdownload_item.h"
#include "client/browser/tpopup_request.h"
#include "client/identity/client_token.h"
#include "client/identity/server_check.h"
#include "client/settings/job_site_value.h"
#include "client/settings/settings_file.h"
#include "client/ui/ansi_qstring.h"
#include "client/ui/menu_bar_keyboard.h"
#include "client/ui/tfrm_job_url.h"
#include "client/ui/tfrm_set_url.h"
#include "client/history/window/tfrm_upload_history.h"
#include "client/ui/tmenu_item_extended.h"
#include "client/ui/window_placement.h"
#include "client/browser/engine_server_page.h"
#include "client/upload/server_origin.h"
#include "client/upload/uploader.h"
#include "common/platform/design_font.h"
#include "common/text/ansi.h"
#include "common/text/md5_key.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeinfo>
#include <vector>

// Outside any namespace: Q_INIT_RESOURCE declares a global function. The
// resources sit in a static library, where nothing else would pull them in.
static void initMainWindowResources() { Q_INIT_RESOURCE(main_window); }

namespace {

const QByteArray kTokenHeader = QByteArray::fromStdString(std::string(kv::kClientTokenHeader));
const char kTokenErrorBoxName[] = "tokenErrorBox";

QString demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                    std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}

// The report of the error being handled: its class name and its message (the
// client's messages are ANSI texts). Call only inside a catch block.
QString currentErrorReport() {
    QString className, message;
    try {
        throw;
    } catch (const std::exception& error) {
        className = demangled(typeid(error).name());
        message = QString::fromStdString(kv::ansiToUtf8(error.what()));
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        className = type ? demangled(type->name()) : QStringLiteral("unknown");
    }
    return QStringLiteral("异常类名称:") + className + QLatin1Char('\n') + QStringLiteral("异常信息:") +
           message;
}

// The address as the engine takes a typed one: without the blanks and control
// characters around it (the dialog accepts an address typed with them, and
// keeps them in its field).
QString engineAddress(const QString& typed) {
    qsizetype begin = 0, end = typed.size();
    while (begin < end && typed[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && typed[end - 1].unicode() <= 0x20)
        --end;
    return typed.mid(begin, end - begin);
}

} // namespace

// Shared with the interceptors of the views, which may ask for a header on an
// engine thread while the window changes the provider or goes away.
struct TfrmMain::TokenSource {
    std::mutex mutex;
    TokenHeaderProvider provider;
    TfrmMain* window = nullptr; // cleared, under the lock, when the window goes
    // The header names this machine to whoever can read it: it goes to the
    // configured server only, never to the third-party hosts a page uses.
    kv::ServerHost serverHost;

    kv::browser::HeaderLines lines(const QUrl& url) {
        if (!serverHost.carriesHeader(url.host().toStdString()))
            return {};
        TokenHeaderProvider current;
        {
            std::lock_guard lock(mutex);
            current = provider;
        }
        if (!current)
            return {};
        try {
            return {{kTokenHeader, QByteArray::fromStdString(current())}};
        } catch (...) {
            report(currentErrorReport());
            return {}; // the request proceeds without the header
        }
    }

    // Hands the report to the user-interface thread; the engine thread must
    // never show a window.
    void report(const QString& text) {
        std::lock_guard lock(mutex);
        if (!window)
            return;
        TfrmMain* target = window;
        QMetaObject::invokeMethod(
            target,
            [target, text] {
                if (target->tokenErrorReport)
                    target->tokenErrorReport(text);
            },
            Qt::QueuedConnection);
    }
};

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent), tokenSource_(std::make_shared<TokenSource>()) {
    initMainWindowResources();
    tokenSource_->window = this;
    tokenSource_->provider = [] { return kv::buildClientToken(); };
    tokenErrorReport = [this](const QString& text) { showTokenErrorBox(text); };
    isHunterServerUrl = [](const std::string& address) { return kv::IsHunterServerUrl(address); };
    reportCurrentError = [this] {
        QString text;
        try {
            throw;
        } catch (const std::exception& e) {
            text = QString::fromStdString(kv::ansiToUtf8(e.what()));
        } catch (...) {
            text = QStringLiteral("unknown error");
        }
        QMessageBox::critical(this, QApplication::applicationDisplayName(), text);
    };
    setWindowTitle(QStringLiteral("澜岳猎头管理系统客户端 2.0"));
    setFont(kv::designFont());
    resize(727, 483);
    setWindowState(Qt::WindowMaximized);

    mmZx = menuBar();
    mmZx->setObjectName(QStringLiteral("mmZx"));
    mmZxUrlSet = mmZx->addAction(QStringLiteral("猎头系统设置"));
    mmZxUrlSet->setObjectName(QStringLiteral("mmZxUrlSet"));
    mmJobUrlSet = mmZx->addAction(QStringLiteral("人才网站设置"));
    mmJobUrlSet->setObjectName(QStringLiteral("mmJobUrlSet"));
    mmJobUrlList = mmZx->addMenu(QStringLiteral("人才网站列表"));
    mmJobUrlList->setObjectName(QStringLiteral("mmJobUrlList"));
    connect(mmZxUrlSet, &QAction::triggered, this, &TfrmMain::mmZxUrlSetClick);
    connect(mmJobUrlSet, &QAction::triggered, this, &TfrmMain::mmJobUrlSetClick);
    setupUploadHistory(); // "上传记录", the fourth item
    setupUploadQueue();

    pgcMain = new QTabWidget(this);
    pgcMain->setObjectName(QStringLiteral("pgcMain"));
    // Captions are page titles in full, however long.
    pgcMain->setElideMode(Qt::ElideNone);
    pgcMain->setUsesScrollButtons(true);
    pgcMain->tabBar()->installEventFilter(this);
    setCentralWidget(pgcMain);
    // F10 and Alt alone reach the menu bar; leaving it goes back to the page.
    new kv::ui::MenuBarKeyboard(*this, *mmZx, [this] { return pgcMain->currentWidget(); });

    tsZx = new TabSheet(QStringLiteral("tsZx"), kTagServer);
    pgcMain->addTab(tsZx, QStringLiteral("深圳澜岳猎头系统"));
    chrmZx = new TChromium;
    chrmZx->setObjectName(QStringLiteral("chrmZx"));
    tsZx->addView(chrmZx);
    chrmZx->setFocusPolicy(Qt::StrongFocus);
    chrmZx->load(QUrl(QStringLiteral("about:blank")));

    QIcon autoUpload(QStringLiteral(":/main/il1_0.png"));
    autoUpload.addFile(QStringLiteral(":/main/il1_0@2x.png")); // for screens at 200 %
    il1 << autoUpload;

    timerUpload = new QTimer(this);
    timerUpload->setObjectName(QStringLiteral("timerUpload"));
    timerUpload->setInterval(15000);
    connect(timerUpload, &QTimer::timeout, this, &TfrmMain::timerUploadTimer);
}

TfrmMain::~TfrmMain() {
    delete frmUploadHistory_; // a window of its own, not a child
    {
        // Reports still on their way are dropped with this object's events.
        std::lock_guard lock(tokenSource_->mutex);
        tokenSource_->window = nullptr;
    }
    // Children go after this object: nothing they raise on the way may reach
    // the window's handlers any more.
    for (TabSheet* sheet : findChildren<TabSheet*>())
        sheet->setOnExit({});
    for (TChromium* view : findChildren<TChromium*>())
        detachHandlers(view);
}

// --- tabs ---

TabSheet* TfrmMain::openBrowserTab(const QString& name, const QString& caption, int tag,
                                   const QString& address, TabKind kind, TPopupRequest* popup) {
    auto* sheet = new TabSheet(name, tag);
    pgcMain->addTab(sheet, caption);
    if (kind == TabKind::Popup) {
        sheet->setOnExit([this](TabSheet* s) { closeSheet(s); });
        pgcMain->setCurrentWidget(sheet);
    }
    auto* view = new TChromium(sheet);
    sheet->addView(view);
    if (kind == TabKind::Popup) {
        sheet->setPopup(true);
        // A navigation that becomes a download never finishes loading a page.
        connect(view, &TChromium::loadFinished, sheet, [sheet](TChromium*, bool ok) {
            if (ok)
                sheet->setShowedPage();
        });
    }
    view->setFocusPolicy(kind == TabKind::Site ? Qt::StrongFocus : Qt::ClickFocus);
    attachHandlers(view, tag);
    if (popup)
        popup->openIn(view);
    else
        view->load(address);
    if (kind == TabKind::Site)
        pgcMain->setCurrentWidget(sheet);
    return sheet;
}

TabSheet* TfrmMain::findTab(const QString& name) const {
    if (name.isEmpty())
        return nullptr;
    for (int i = 0; i < pgcMain->count(); ++i) {
        auto* sheet = qobject_cast<TabSheet*>(pgcMain->widget(i));
        if (sheet && !sheet->name().isEmpty() &&
            sheet->name().compare(name, Qt::CaseInsensitive) == 0)
            return sheet;
    }
    return nullptr;
}

void TfrmMain::activateTab(TabSheet* sheet) {
    if (pgcMain->indexOf(sheet) >= 0)
        pgcMain->setCurrentWidget(sheet);
}

void TfrmMain::closeTab(TabSheet* sheet) {
    const int index = pgcMain->indexOf(sheet);
    // The server tab and chrmZx stay for the whole run.
    if (index < 0 || sheet == tsZx)
        return;
    sheet->setOnExit({});
    for (TChromium* view : sheet->browserViews())
        detachHandlers(view);
    pgcMain->removeTab(index);
    sheet->hide();
    // A view on the sheet may be raising the event that closes it.
    sheet->deleteLater();
}

void TfrmMain::setTabButtonVisible(TabSheet* sheet, bool visible) {
    const int index = pgcMain->indexOf(sheet);
    if (index >= 0)
        pgcMain->setTabVisible(index, visible);
}

QString TfrmMain::tabCaption(TabSheet* sheet) const {
    const int index = pgcMain->indexOf(sheet);
    return index >= 0 ? pgcMain->tabText(index) : QString();
}

TabSheet* TfrmMain::hostTab(const TChromium* view) {
    return view ? qobject_cast<TabSheet*>(view->parentWidget()) : nullptr;
}

// --- the shared handler set ---

void TfrmMain::attachHandlers(TChromium* view, int tag) {
    // Direct: a popup request lives only while its event runs.
    const auto how = Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection);
    connect(view, &TChromium::afterCreated, this, &TfrmMain::afterCreated, how);
    connect(view, &TChromium::titleChange, this, &TfrmMain::titleChange, how);
    connect(view, &TChromium::beforeDownload, this, &TfrmMain::beforeDownload, how);
    connect(view, &TChromium::downloadUpdated, this, &TfrmMain::downloadUpdated, how);
    connect(view, &TChromium::rendererEnded, this, &TfrmMain::rendererEnded, how);
    if (tag == kTagServer) {
        if (view == chrmZx) {
            takeStoredServerAddress();
            // The dialog has saved the new address by the time it is accepted,
            // before the server tab loads it.
            if (frmSetUrl_)
                connect(frmSetUrl_, &QDialog::accepted, this, &TfrmMain::takeStoredServerAddress,
                        Qt::UniqueConnection);
        }
        std::shared_ptr<TokenSource> source = tokenSource_;
        view->setBeforeResourceLoad([source](const QUrl& url) { return source->lines(url); });
    }
}

void TfrmMain::setServerAddress(const std::string& ansiAddress) {
    tokenSource_->serverHost.setAddress(kv::ansiToUtf8(ansiAddress));
}

std::string TfrmMain::storedServerHost() {
    namespace settings = kv::settings;
    return settings::readValue(settings::kSettingsPath, settings::kServerSection,
                               settings::kServerHostKey, settings::kServerHostDefault);
}

void TfrmMain::takeStoredServerAddress() { setServerAddress(storedServerHost()); }

void TfrmMain::detachHandlers(TChromium* view) {
    disconnect(view, nullptr, this, nullptr);
    view->setBeforeResourceLoad({});
}

void TfrmMain::setTokenHeaderProvider(TokenHeaderProvider provider) {
    std::lock_guard lock(tokenSource_->mutex);
    tokenSource_->provider = std::move(provider);
}

void TfrmMain::showTokenErrorBox(const QString& text) {
    // Every request of the page may fail the same way: one box per text.
    for (const QMessageBox* open : findChildren<QMessageBox*>(QLatin1String(kTokenErrorBoxName),
                                                             Qt::FindDirectChildrenOnly))
        if (open->isVisible() && open->text() == text)
            return;
    auto* box = new QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                                QMessageBox::Ok, this);
    box->setObjectName(QLatin1String(kTokenErrorBoxName));
    box->setWindowModality(Qt::NonModal);
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->show();
}

void TfrmMain::afterCreated(TChromium* sender, TPopupRequest* popup) {
    const TabSheet* opener = hostTab(sender);
    if (!opener)
        return;
    openBrowserTab(QString(), QStringLiteral("下载"), opener->tag(), popup->targetUrl().toString(),
                   TabKind::Popup, popup);
}

void TfrmMain::titleChange(TChromium* sender, const QString& title) {
    const int index = pgcMain->indexOf(hostTab(sender));
    if (index >= 0)
        pgcMain->setTabText(index, title);
}

// --- closing tabs ---

void TfrmMain::pgcMainMouseDown(Qt::MouseButton button, bool doubleClick, const QPoint& pos) {
    if (button != Qt::LeftButton || !doubleClick)
        return;
    QTabBar* bar = pgcMain->tabBar();
    const int index = bar->tabAt(pos);
    if (index < 0 || !bar->isTabVisible(index))
        return;
    int left = index - 1;
    while (left >= 0 && !bar->isTabVisible(left))
        --left;
    if (left < 0) // the first visible button: the server tab
        return;
    auto* closing = qobject_cast<TabSheet*>(pgcMain->widget(index));
    QWidget* leftPage = pgcMain->widget(left);
    if (!closing)
        return;
    closeTab(closing);
    pgcMain->setCurrentWidget(leftPage);
}

void TfrmMain::closeSheet(TabSheet* sheet) {
    // A hidden button means a download runs in the tab: its view must live to
    // report the end, or the file would never be queued nor announced.
    const int index = pgcMain->indexOf(sheet);
    if (index >= 0 && !pgcMain->isTabVisible(index))
        return;
    for (TChromium* view : sheet->browserViews())
        detachHandlers(view);
    sheet->releaseViews();
}

// --- window events ---

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pgcMain->tabBar() && (event->type() == QEvent::MouseButtonPress ||
                                         event->type() == QEvent::MouseButtonDblClick)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int before = pgcMain->count();
        pgcMainMouseDown(mouse->button(), event->type() == QEvent::MouseButtonDblClick,
                         mouse->position().toPoint());
        // A closed tab is gone: the tab bar must not act on the click as well.
        return pgcMain->count() != before;
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- the start sequence ---

void TfrmMain::setFrmSetUrl(TfrmSetUrl* dialog) { frmSetUrl_ = dialog; }

void TfrmMain::setFrmJobUrl(TfrmJobUrl* dialog) { frmJobUrl_ = dialog; }

void TfrmMain::FormShow() {
    if (formShowRan_)
        return;
    formShowRan_ = true;
    namespace settings = kv::settings;

    const std::string host = storedServerHost();
    // Before the first server page: its very first request carries the header.
    attachHandlers(chrmZx, kTagServer);

    if (host != settings::kServerHostDefault && isHunterServerUrl(host)) {
        chrmZx->load(fromAnsi(host));
    } else {
        if (!frmSetUrl_)
            throw std::logic_error("TfrmMain: no server address dialog");
        if (frmSetUrl_->exec() != QDialog::Accepted) {
            startCancelled_ = true; // the client ends; nothing is loaded or written
            return;
        }
        chrmZx->load(engineAddress(frmSetUrl_->edtUrl->text()));
    }

    setSubMenu();

    // Not on screen yet: maximised, restored at the top-left corner.
    kv::ui::placeMaximized(*this, QPoint(0, 0));

    // The inbox first: the menu shows its unseen failures, and the queue's
    // lines find their rows.
    uploadHistory->open();
    uploads_->loadUploadQueue();
}

// --- the sites menu ---

void TfrmMain::setSubMenu() {
    namespace settings = kv::settings;
    for (QAction* item : mmJobUrlList->actions()) {
        mmJobUrlList->removeAction(item);
        delete item;
    }
    std::vector<std::string> names;
    for (const std::string& name : settings::listKeys(settings::kSettingsPath, settings::kJobUrlsSection)) {
        // The file serves a name (in any letter case) from its first entry
        // only; a second entry is no second site, and would give two items of
        // one name.
        bool seen = false;
        for (const std::string& earlier : names)
            seen = seen || kv::settings::sameName(earlier, name);
        if (seen)
            continue;
        names.push_back(name);

        const std::string value =
            settings::readValue(settings::kSettingsPath, settings::kJobUrlsSection, name, "");
        auto* item = new TMenuItemExtended(this);
        item->setValue(fromAnsi(kv::getUrlFromFlagAndUrl(value)));
        item->setAutoUpload(kv::isAutoUpload(value));
        item->setText(fromAnsi(name));
        item->setObjectName(QStringLiteral("Menu") + QString::fromStdString(kv::md5KeyText(name)));
        if (item->autoUpload() && !il1.isEmpty())
            item->setIcon(il1[0]);
        connect(item, &QAction::triggered, this, [this, item] { MenuClick(item); });
        mmJobUrlList->addAction(item);
    }
}

void TfrmMain::MenuClick(QObject* sender) {
    auto* item = qobject_cast<TMenuItemExtended*>(sender);
    if (!item)
        return;
    QString name = item->objectName();
    const qsizetype at = name.indexOf(QLatin1String("Menu"), 0, Qt::CaseSensitive);
    if (at >= 0)
        name.replace(at, 4, QStringLiteral("Tab"));
    if (TabSheet* tab = findTab(name)) {
        activateTab(tab); // not reloaded, even if the address changed since
        return;
    }
    openBrowserTab(name, item->text(), item->autoUpload() ? kTagAutoUpload : kTagOtherSite,
                   item->value(), TabKind::Site);
}

// --- the two dialogs ---

void TfrmMain::mmZxUrlSetClick() {
    if (frmSetUrl_ && frmSetUrl_->exec() == QDialog::Accepted)
        chrmZx->load(engineAddress(frmSetUrl_->edtUrl->text()));
}

void TfrmMain::mmJobUrlSetClick() {
    if (frmJobUrl_)
        frmJobUrl_->exec(); // whatever its result, the list may have changed
    setSubMenu();
}


