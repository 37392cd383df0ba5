#include "client/ui/tfrm_main.h"

#include "client/browser/tchromium.h"
#include "client/browser/tdownload_item.h"
#include "client/browser/tpopup_request.h"

#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <mutex>

// Outside any namespace: Q_INIT_RESOURCE declares a global function. The
// resources sit in a static library, where nothing else would pull them in.
static void initMainWindowResources() { Q_INIT_RESOURCE(main_window); }

namespace {
const QByteArray kTokenHeader = QByteArrayLiteral("kelvara");
}

// Shared with the interceptors of the views, which may ask for a header on an
// engine thread while the window changes the provider.
struct TfrmMain::TokenSource {
    std::mutex mutex;
    TokenHeaderProvider provider;

    kv::browser::HeaderLines lines() {
        TokenHeaderProvider current;
        {
            std::lock_guard lock(mutex);
            current = provider;
        }
        if (!current)
            return {};
        return {{kTokenHeader, QByteArray::fromStdString(current())}};
    }
};

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent), tokenSource_(std::make_shared<TokenSource>()) {
    initMainWindowResources();
    setWindowTitle(QStringLiteral("澜岳猎头管理系统客户端 2.0"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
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

    pgcMain = new QTabWidget(this);
    pgcMain->setObjectName(QStringLiteral("pgcMain"));
    // Captions are page titles in full, however long.
    pgcMain->setElideMode(Qt::ElideNone);
    pgcMain->setUsesScrollButtons(true);
    pgcMain->tabBar()->installEventFilter(this);
    setCentralWidget(pgcMain);

    tsZx = new TabSheet(QStringLiteral("tsZx"), kTagServer);
    pgcMain->addTab(tsZx, QStringLiteral("深圳澜岳猎头系统"));
    chrmZx = new TChromium;
    chrmZx->setObjectName(QStringLiteral("chrmZx"));
    tsZx->addView(chrmZx);
    chrmZx->setFocusPolicy(Qt::StrongFocus);
    chrmZx->load(QUrl(QStringLiteral("about:blank")));

    il1 << QIcon(QStringLiteral(":/main/il1_0.png"));

    timerUpload = new QTimer(this);
    timerUpload->setObjectName(QStringLiteral("timerUpload"));
    timerUpload->setInterval(15000);
    connect(timerUpload, &QTimer::timeout, this, &TfrmMain::timerUploadTimer);
}

TfrmMain::~TfrmMain() {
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
    if (tag == kTagServer) {
        std::shared_ptr<TokenSource> source = tokenSource_;
        view->setBeforeResourceLoad([source](const QUrl&) { return source->lines(); });
    }
}

void TfrmMain::detachHandlers(TChromium* view) {
    disconnect(view, nullptr, this, nullptr);
    view->setBeforeResourceLoad({});
}

void TfrmMain::setTokenHeaderProvider(TokenHeaderProvider provider) {
    std::lock_guard lock(tokenSource_->mutex);
    tokenSource_->provider = std::move(provider);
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

void TfrmMain::beforeDownload(TChromium*, TDownloadItem*) {}

void TfrmMain::downloadUpdated(TChromium*, TDownloadItem*) {}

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
    for (TChromium* view : sheet->browserViews())
        detachHandlers(view);
    sheet->releaseViews();
}

// --- window events ---

void TfrmMain::showEvent(QShowEvent* event) {
    if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        FormShow();
    }
    QMainWindow::showEvent(event);
}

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

// --- handlers filled in by the start sequence, the dialogs and the upload ---

void TfrmMain::mmZxUrlSetClick() {}

void TfrmMain::mmJobUrlSetClick() {}

void TfrmMain::FormShow() {}

void TfrmMain::setSubMenu() {}

void TfrmMain::timerUploadTimer() {}
