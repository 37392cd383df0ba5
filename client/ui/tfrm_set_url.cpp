#include "client/ui/tfrm_set_url.h"

#include "client/ui/ansi_qstring.h"
#include "client/identity/server_check.h"
#include "client/settings/settings_file.h"
#include "common/platform/window_frame.h"
#include "common/text/ansi.h"
#include "common/text/trim.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

// Outside any namespace: Q_INIT_RESOURCE declares a global function.
static void initDialogPictures() {
    static const bool done = [] {
        Q_INIT_RESOURCE(dialogs);
        return true;
    }();
    (void)done;
}

// Pure red reads at 2.5:1 on the navy picture behind it; this light red
// reaches 4.5:1 against every pixel there.
const QColor TfrmSetUrl::kErrorColour(255, 153, 153);

namespace {

QLabel* makeLabel(QWidget* parent, const QString& text, const QColor& color, const QRect& at) {
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setGeometry(at);
    return label;
}

void showMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

TfrmSetUrl::TfrmSetUrl(QWidget* parent)
    // Its size is fixed: a close button only, no minimise or maximise.
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    initDialogPictures();
    isHunterServerUrl = [](const std::string& address, const kv::WebPageOptions& options) {
        return kv::IsHunterServerUrl(address, options);
    };
    isNotEnterpriseHunterServerUrl = [](const std::string& address,
                                        const kv::WebPageOptions& options) {
        return kv::IsNotEnterpriseHunterServerUrl(address, options);
    };
    messageBox = [this](const QString& text, QMessageBox::Icon icon) {
        showMessageBox(this, text, icon);
    };

    setWindowTitle(QStringLiteral("客户端设置"));
    setFixedSize(kClientWidth, kClientHeight);

    img1 = new QLabel(this);
    // Through an icon: it takes the @2x picture on a screen of twice the density.
    img1->setPixmap(QIcon(QStringLiteral(":/dialogs/set_url_background.jpg"))
                        .pixmap(QSize(kClientWidth, kClientHeight)));
    img1->setScaledContents(true);
    img1->setGeometry(0, 0, kClientWidth, kClientHeight);

    const QColor silver(192, 192, 192);
    lbl1 = makeLabel(this, QStringLiteral("请输入服务器地址："), Qt::white, {40, 36, 130, 20});
    lblErr = makeLabel(this, QString(), kErrorColour, {172, 36, 260, 20});
    QFont errorFont(QStringLiteral("宋体"));
    errorFont.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun")});
    errorFont.setPixelSize(13);
    lblErr->setFont(errorFont);

    edtUrl = new QLineEdit(this);
    edtUrl->setGeometry(40, 64, 361, 24);
    // Its label is a picture's neighbour, not its buddy: a screen reader
    // would otherwise announce an unnamed field.
    edtUrl->setAccessibleName(QStringLiteral("服务器地址"));
    Label1 =
        makeLabel(this, QStringLiteral("服务器地址必须以http://开头，以login结束，局域网直接输入"),
                  silver, {40, 100, 420, 20});
    lbl2 = makeLabel(this, QStringLiteral("http://192.168.x.x/login"), silver, {40, 124, 300, 20});

    btnOk = new QPushButton(QStringLiteral("保存(&O)"), this);
    btnOk->setGeometry(120, 168, 90, 28);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnCancel->setGeometry(270, 168, 90, 28);
    // Enter is the dialog's own (FormKeyDown), never a default button's.
    btnOk->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    connect(btnOk, &QPushButton::clicked, this, &TfrmSetUrl::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSetUrl::btnCancelClick);

    setTabOrder(edtUrl, btnOk);
    setTabOrder(btnOk, btnCancel);
    // Components carry their design names, as the rest of the client finds them by name.
    const std::pair<QWidget*, const char*> named[] = {
        {img1, "img1"},     {lbl1, "lbl1"}, {lblErr, "lblErr"}, {edtUrl, "edtUrl"},
        {Label1, "Label1"}, {lbl2, "lbl2"}, {btnOk, "btnOk"},   {btnCancel, "btnCancel"}};
    for (const auto& [widget, name] : named)
        widget->setObjectName(QLatin1String(name));
    img1->lower();
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    // Where the toolkit would draw the frame (Wayland), its maximise button
    // with it: a frame of the dialog's own, with the close button only.
    kv::frameFixedSizeWindow(*this);
}

TfrmSetUrl::~TfrmSetUrl() {
    giveUpCheck();
    // A given-up request ends within about a second; the threads must not
    // outlive the dialog whose checks they run.
    for (const QPointer<QThread>& thread : checkThreads_)
        if (thread)
            thread->wait();
}

void TfrmSetUrl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    kv::keepFixedSize(*this);
    if (!event->spontaneous())
        FormShow();
}

void TfrmSetUrl::FormShow() {
    edtUrl->setText(fromAnsi(
        kv::settings::readValue(kv::settings::kSettingsPath, kv::settings::kServerSection,
                                kv::settings::kServerHostKey, kv::settings::kServerHostDefault)));
    // The field first, its text selected: Tab goes on to 保存 and 取消, typing
    // replaces the address, and Enter at once re-checks the stored one.
    edtUrl->setFocus();
    edtUrl->selectAll();
}

void TfrmSetUrl::btnOkClick() {
    if (isChecking())
        return; // Enter again while the server is being asked
    const std::string address = toAnsi(edtUrl->text());
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    kv::WebPageOptions options;
    options.cancel = cancel;
    auto verdict = std::make_shared<Verdict>(Verdict::WrongAddress);
    // The checks are copied: the worker never reads the dialog.
    QThread* thread = QThread::create([address, options, verdict, hunter = isHunterServerUrl,
                                       login = isNotEnterpriseHunterServerUrl] {
        try {
            if (hunter(address, options))
                *verdict = Verdict::Accepted;
            else if (!*options.cancel)
                // A second request decides the text; the server may have changed meanwhile.
                *verdict =
                    login(address, options) ? Verdict::NotEnterprise : Verdict::WrongAddress;
        } catch (const std::exception&) {
            *verdict = Verdict::WrongAddress; // a check that cannot be made rejects
        }
    });
    thread->setParent(this);
    checkThreads_.append(thread);
    connect(thread, &QThread::finished, this, [this, thread, cancel, verdict, address] {
        checkThreads_.removeAll(thread);
        thread->deleteLater();
        if (cancel != checkCancel_)
            return; // given up: the dialog has moved on
        checkCancel_.reset();
        setBusy(false);
        finishCheck(*verdict, address);
    });
    checkCancel_ = cancel;
    setBusy(true);
    thread->start();
}

void TfrmSetUrl::setBusy(bool busy) {
    if (busy)
        focusBeforeCheck_ = focusWidget();
    btnOk->setEnabled(!busy);
    edtUrl->setReadOnly(busy);
    if (busy != busyCursor_) {
        busyCursor_ = busy;
        if (busy)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    // Disabling 保存 moved the focus on; it goes back where the user left it.
    if (!busy && focusBeforeCheck_ && isVisible())
        focusBeforeCheck_->setFocus();
}

void TfrmSetUrl::giveUpCheck() {
    if (!checkCancel_)
        return;
    *checkCancel_ = true;
    checkCancel_.reset();
    setBusy(false);
}

void TfrmSetUrl::done(int result) {
    giveUpCheck();
    QDialog::done(result);
}

void TfrmSetUrl::finishCheck(Verdict verdict, const std::string& address) {
    if (verdict == Verdict::Accepted) {
        try {
            kv::settings::writeValue(kv::settings::kSettingsPath, kv::settings::kServerSection,
                                     kv::settings::kServerHostKey, kv::trimText(address));
        } catch (const std::exception& error) {
            // The save ends here: the dialog stays open and lblErr as it was.
            messageBox(fromAnsi(error.what()), QMessageBox::Critical);
            return;
        }
        lblErr->hide();
        accept();
        return;
    }
    lblErr->show();
    lblErr->setText(verdict == Verdict::NotEnterprise ? QStringLiteral("本客户端只支持企业版！")
                                                      : QStringLiteral("请输入正确的服务器地址！"));
}

void TfrmSetUrl::btnCancelClick() {
    lblErr->hide();
    reject();
}

bool TfrmSetUrl::FormKeyDown(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        reject(); // lblErr keeps its text and visibility
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        btnOkClick();
        return true;
    default:
        return false;
    }
}

void TfrmSetUrl::keyPressEvent(QKeyEvent* event) {
    if (!FormKeyDown(event))
        QDialog::keyPressEvent(event);
}

bool TfrmSetUrl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}
