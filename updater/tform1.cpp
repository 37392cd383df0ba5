#include "updater/tform1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <climits>
#include <system_error>
#include <thread>

#include "common/platform/design_font.h"
#include "common/platform/file_version.h"
#include "common/platform/process.h"
#include "common/platform/startup_trace.h"
#include "common/platform/window_frame.h"
#include "updater/core/check_update.h"
#include "updater/core/installation.h"
#include "updater/core/percent_text.h"
#include "updater/core/version_text.h"
#include "updater/core/package_file.h"
#include "updater/message_box.h"
#include "updater/thread_http.h"
#include "updater/update_messages.h"

// Resources of a static library are registered by hand, outside any namespace.
static void initUpdaterResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(updater);
        return true;
    }();
    (void)done;
}

namespace kv::updater {

// The designed green (0, 128, 0) has at most 4.09:1 against any dark picture
// that the white labels also read on; this lighter green of the same hue
// reaches 4.5:1 against the window's background.
const QColor TForm1::kPreparingGreen(0, 150, 0);

namespace {

const QString kNotice = QStringLiteral("提示");

QLabel* whiteLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

} // namespace

QIcon TForm1::programIcon() {
    initUpdaterResources();
    // Each size is also the double of a smaller one, for screens at twice the density.
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/updater/icon-%1.png").arg(size));
    return icon;
}

TForm1::TForm1(std::string installFolder, std::string updateUrl, bool keyed,
               std::vector<SignifyPublicKey> keys, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      folder_(std::move(installFolder)), updateUrl_(std::move(updateUrl)), keyed_(keyed),
      keys_(std::move(keys)),
      shared_(std::make_shared<UpdateShared>()), link_(std::make_shared<WorkerLink>(this)) {
    initUpdaterResources();
    setWindowTitle(QStringLiteral("升级程序"));
    setWindowIcon(programIcon());
    setFixedSize(429, 108);
    setFont(kv::designFont());

    img1 = new QLabel(this);
    img1->setGeometry(0, 0, 433, 113);
    // Through an icon: it takes the @2x picture on a screen of twice the density.
    img1->setPixmap(QIcon(QStringLiteral(":/updater/background.jpg")).pixmap(QSize(433, 113)));

    lbl1 = whiteLabel(this, QStringLiteral("正在下载："));
    lbl1->move(25, 32);
    lbl1->adjustSize();
    lbl1->hide();

    lblConnectState = whiteLabel(this, QStringLiteral("正在检查更新..."));
    lblConnectState->setGeometry(25, 32, 368, 13);

    lblprecent = whiteLabel(this, QStringLiteral("0%"));
    lblprecent->move(144, 80);
    lblprecent->adjustSize();
    lblprecent->hide();

    pbDownPatch = new QProgressBar(this);
    pbDownPatch->setGeometry(97, 24, 289, 25);
    pbDownPatch->setTextVisible(false);
    pbDownPatch->setRange(0, 100);
    pbDownPatch->setValue(0);
    pbDownPatch->hide();

    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnCancel->setGeometry(273, 64, 81, 25);
    btnCancel->hide();
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    tmrUpdateState = new QTimer(this);
    tmrUpdateState->setInterval(1000);
    connect(tmrUpdateState, &QTimer::timeout, this, [this] { tmrUpdateStateTimer(); });
    tmrUpdateState->start();

    endApplication_ = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
    // Where the toolkit would draw the frame (Wayland), its minimise and
    // maximise buttons with it: a frame of the window's own, caption only.
    kv::frameFixedSizeWindow(*this);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm1::~TForm1() { link_->detach(); }

void TForm1::setTickInterval(int milliseconds) { tmrUpdateState->setInterval(milliseconds); }

void TForm1::setEndApplication(std::function<void()> end) { endApplication_ = std::move(end); }

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        // Not mapped yet: the window manager reads the frame hints as it
        // takes the window on.
        kv::hintMoveOnlyFrame(*this);
        kv::keepFixedSize(*this);
        FormShow();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    // No close box: the user cannot close the window (a window manager that
    // keeps a close button or Alt+F4 asks in vain); it goes when the run ends.
    if (!ending_)
        event->ignore();
}

void TForm1::FormShow() {
    // A run killed while it replaced files left old and new side by side:
    // put the old ones back before their version decides anything.
    const InstallResult recovered = recoverAtStart(folder_);
    if (!recovered.ok()) {
        tmrUpdateState->stop(); // no check starts behind the message
        MessageBox::show(this, QStringLiteral("error"), recoveryFailureMessage(recovered.error),
                         MessageBox::Icon::Error);
        tmrUpdateState->start();
    }
    const std::optional<kv::FileVersion> version =
        kv::readFileVersionRecord(folder_ + kClientFileName);
    if (version) {
        shared_->clientVersion = *version;
        // The first tick comes at once: nobody waits a second for the check
        // to start.
        QMetaObject::invokeMethod(this, &TForm1::wakeUp, Qt::QueuedConnection);
        return;
    }
    tmrUpdateState->stop(); // no check starts behind the message
    MessageBox::show(this, kNotice, QStringLiteral("没有发现文件！"), MessageBox::Icon::None);
    endApplication();
}

bool TForm1::geUpdateVersion(const std::string& text) const {
    return kv::updater::geUpdateVersion(text, shared_->clientVersion);
}

void TForm1::appendStatus(const QString& text) {
    lblConnectState->setText(lblConnectState->text() + text);
}

void TForm1::setStatusColour(const QColor& colour) {
    QPalette palette = lblConnectState->palette();
    palette.setColor(QPalette::WindowText, colour);
    lblConnectState->setPalette(palette);
}

void TForm1::wakeUp() {
    if (!tmrUpdateState->isActive())
        return;
    tmrUpdateState->start(); // the fallback counts from now
    tmrUpdateStateTimer();
}

void TForm1::tmrUpdateStateTimer() {
    const int state = shared_->updateState.load();
    emit ticked(state);
    switch (state) {
    case usStart:
        shared_->updateState = usChecking;
        startCheck();
        break;
    case usChecking:
        appendStatus(QStringLiteral("."));
        break;
    case usUpdateFound:
        setStatusColour(kPreparingGreen);
        appendStatus(QStringLiteral("准备更新"));
        startDownload();
        break;
    case usUpToDate:
        appendStatus(QStringLiteral("已是最新版！"));
        shared_->updateState = usLaunchClient;
        // Nothing to read here: the client starts at once.
        QMetaObject::invokeMethod(this, &TForm1::wakeUp, Qt::QueuedConnection);
        break;
    case usNotSupported:
        appendStatus(QStringLiteral("此版本不支持更新！"));
        shared_->updateState = usLaunchClient;
        break;
    case usLaunchClient:
        startupMaster();
        break;
    case usDownloading:
        btnCancel->show();
        tmrUpdateState->stop();
        lblConnectState->hide();
        lbl1->show();
        lblprecent->show();
        pbDownPatch->show();
        break;
    case usDownloaded:
        tmrUpdateState->stop();
        install();
        break;
    case usServerUnreachable:
        tmrUpdateState->stop();
        MessageBox::show(this, kNotice, QStringLiteral("无法连接到升级服务器！"),
                         MessageBox::Icon::None);
        startClientOrSay();
        break;
    case usRefused:
        tmrUpdateState->stop();
        MessageBox::show(this, kNotice,
                         refusalMessage(shared_->check.refusal, shared_->check.refusalDetail),
                         MessageBox::Icon::None);
        startClientOrSay();
        break;
    case usCancelled:
        setStatusColour(QColor(0, 0, 255));
        appendStatus(QStringLiteral("已取消！"));
        tmrUpdateState->stop();
        MessageBox::show(this, kNotice, QStringLiteral("更新被取消！"), MessageBox::Icon::None);
        startupMaster();
        break;
    default:
        break;
    }
}

void TForm1::startCheck() {
    // The thread holds the shared values, so it may outlive the window.
    std::thread([shared = shared_, link = link_, url = updateUrl_, keyed = keyed_, keys = keys_] {
        CheckResult result;
        if (keyed && keys.empty()) {
            // Keyed, but no key could be read: refused, never taken unsigned.
            result.outcome = usRefused;
            result.refusal = Refusal::Signature;
        } else {
            result = checkUpdate(url, shared->clientVersion, keys);
        }
        if (!keyed) {
            result.package.reset();
            result.signedVersion.reset();
        }
        const UpdateState outcome = result.outcome;
        shared->check = std::move(result);
        shared->updateState.store(outcome); // the last write: the hand-over
        link->wake();
    }).detach();
}

void TForm1::startDownload() {
    // Recorded before the thread can report, so its end is never overwritten.
    shared_->updateState = usDownloading;
    try {
        TransferLimits limits;
        limits.maxBytes = kMaxPackageBytes;
        if (shared_->check.package) {
            limits.exactSize = shared_->check.package->size;
            limits.sha256 = shared_->check.package->sha256;
        }
        new TThreadHttp(shared_->check.downloadUrl, folder_ + kPackageFileName, link_, limits);
    } catch (const std::system_error&) {
        shared_->updateState = usUpdateFound;
        tmrUpdateState->stop(); // one message at a time; a later tick tries again
        MessageBox::show(this, kNotice, QStringLiteral("下载失败！"), MessageBox::Icon::None);
        tmrUpdateState->start();
    }
}

void TForm1::install() {
    if (installStarted_)
        return;
    installStarted_ = true;
    const std::string package = folder_ + kPackageFileName;
    const TransferOutcome& transfer = shared_->transfer;
    if (!transfer.ok()) {
        // Only a package that arrived whole is kept; nothing is installed.
        PackageFile::remove(package);
        MessageBox::show(this, kNotice, transferFailureMessage(transfer),
                         MessageBox::Icon::Information);
        startClientOrSay();
        return;
    }
    InstallChecks checks;
    if (keyed_) {
        checks.clientVersion = shared_->check.signedVersion;
        checks.installedVersion = shared_->clientVersion;
    }
    const InstallResult result = installPackage(folder_, shared_->check.removeList, checks,
                                                [] { QCoreApplication::processEvents(); });
    if (result.ok()) {
        // The window behind the message says it too, in place of the download.
        for (QWidget* download :
             std::initializer_list<QWidget*>{lbl1, lblprecent, pbDownPatch, btnCancel})
            download->hide();
        lblConnectState->setText(QStringLiteral("升级成功！"));
        lblConnectState->show();
        MessageBox::show(this, kNotice, QStringLiteral("升级成功！"), MessageBox::Icon::None);
    } else if (result.problem == InstallProblem::Failed) {
        // The package stays, for a look at what went wrong.
        MessageBox::show(this, QStringLiteral("error"), installFailureMessage(result),
                         MessageBox::Icon::Error);
    } else {
        PackageFile::remove(package); // refused: not a package to keep
        MessageBox::show(this, kNotice, installFailureMessage(result), MessageBox::Icon::None);
    }
    startClientOrSay();
}

void TForm1::startClientOrSay() {
    startupMaster();
    if (ending_)
        return;
    MessageBox::show(this, kNotice, clientStartFailureMessage(folder_ + kClientFileName),
                     MessageBox::Icon::None);
    endApplication();
}

void TForm1::btnCancelClick() {
    int state = shared_->updateState.load();
    while (state != usDownloaded &&
           !shared_->updateState.compare_exchange_weak(state, usCancelled)) {
    }
    if (state == usDownloaded)
        return; // the transfer has ended first: the installation goes on
    tmrUpdateState->start();
    QMetaObject::invokeMethod(this, &TForm1::wakeUp, Qt::QueuedConnection);
}

void TForm1::startupMaster() {
    // Quoted, so an installation folder with blanks still passes "startup" first.
    const std::string commandLine = "\"" + folder_ + kClientFileName + "\" startup";
    if (kv::startDetached(commandLine)) {
        kv::traceStartup("updater: client started");
        endApplication();
    }
}

void TForm1::endApplication() {
    ending_ = true;
    tmrUpdateState->stop();
    if (endApplication_)
        endApplication_();
}

void TForm1::IdHTTP1WorkBegin(std::int64_t total) {
    const QString text = QString::fromStdString(percentText(total, 0)); // throws for 0
    shared_->downloadTotal = total;
    int shift = 0;
    while ((total >> shift) > INT_MAX)
        ++shift;
    progressShift_ = shift;
    const int maximum = static_cast<int>(total >> shift);
    QMetaObject::invokeMethod(
        this,
        [this, text, maximum] {
            pbDownPatch->setRange(0, maximum);
            lblprecent->setText(text);
            lblprecent->adjustSize();
            repaint();
        },
        Qt::QueuedConnection);
}

void TForm1::IdHTTP1Work(std::int64_t received) {
    latestReceived_ = received;
    // While a repaint is queued it will show this count too; queue no other.
    if (progressQueued_.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            progressQueued_ = false;
            showProgress(latestReceived_.load());
        },
        Qt::QueuedConnection);
}

void TForm1::showProgress(std::int64_t received) {
    lblprecent->setText(QString::fromStdString(percentText(shared_->downloadTotal, received)));
    lblprecent->adjustSize();
    pbDownPatch->setValue(static_cast<int>(received >> progressShift_));
    repaint();
}

void TForm1::recordTransfer(const TransferOutcome& outcome) {
    // Read by the user-interface thread only once usDownloaded is seen, which
    // the end notification stores after this.
    if (shared_->updateState.load() == usDownloading)
        shared_->transfer = outcome;
}

void TForm1::IdHTTP1WorkEnd() {
    int expected = usDownloading;
    if (!shared_->updateState.compare_exchange_strong(expected, usDownloaded))
        return; // cancelled first: no installation
    QMetaObject::invokeMethod(
        this,
        [this] {
            btnCancel->hide();
            if (!installStarted_) {
                tmrUpdateState->start();
                wakeUp();
            }
        },
        Qt::QueuedConnection);
}

} // namespace kv::updater
