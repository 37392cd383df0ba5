#include "tips_alert.h"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {
QList<TipsAlert*>& registry() {
    static QList<TipsAlert*> alerts;
    return alerts;
}

bool compositorPlacesWindows() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The platforms whose windows have an opacity; the others say so on every
// change.
bool windowsHaveOpacity() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("windows") ||
           platform == QLatin1String("cocoa");
}

// To assistive technology an alert is an alert, which screen readers
// announce as it appears, not a nameless pane.
QAccessibleInterface* alertAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("TipsAlert") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    return nullptr;
}

Qt::WindowFlags alertFlags(QWidget* owner) {
    if (owner && compositorPlacesWindows())
        return Qt::Widget;
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
           Qt::WindowDoesNotAcceptFocus;
}
} // namespace

bool TipsAlert::placedInsideOwner() { return compositorPlacesWindows(); }

TipsAlert::TipsAlert(const QString& message, bool error, QWidget* owner)
    : QWidget(owner, alertFlags(owner)),
      header_(new QLabel(error ? QStringLiteral("出错") : QStringLiteral("成功"), this)),
      message_(new QLabel(this)) {
    static const bool accessibleAsAlert = [] {
        QAccessible::installFactory(alertAccessible);
        return true;
    }();
    (void)accessibleAsAlert;
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);

    QFont bold = header_->font();
    bold.setBold(true);
    header_->setFont(bold);
    if (error) {
        QPalette palette = header_->palette();
        palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
        header_->setPalette(palette);
    }
    // A carriage return breaks the line, like a line feed.
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    message_->setText(text);
    // Read out as "成功" or "出错" and then the message.
    setAccessibleName(header_->text());
    setAccessibleDescription(text);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message_->setCursor(Qt::PointingHandCursor);
    message_->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(header_);
    layout->addWidget(message_, 1);

    if (insideOwner()) {
        // A surface of its own above the owner's: the browser view and the
        // menu bar have surfaces of their own over the main window's, and a
        // widget drawn into the main window's surface would lie under them.
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setAttribute(Qt::WA_NativeWindow);
        owner->installEventFilter(this);
    }
    setOpacity(0.0);
    connect(&timer_, &QTimer::timeout, this, &TipsAlert::advance);
    registry().append(this);
}

TipsAlert::~TipsAlert() { registry().removeAll(this); }

QList<TipsAlert*> TipsAlert::liveAlerts() { return registry(); }

QColor TipsAlert::headerColor() const { return header_->palette().color(QPalette::WindowText); }

void TipsAlert::popup() {
    QWidget* owner = parentWidget();
    const QRect area = insideOwner() ? owner->rect()
                                     : QGuiApplication::primaryScreen()->availableGeometry();
    int top = area.bottom() + 1 - kHeight;
    for (TipsAlert* other : registry()) {
        // One column on the screen, one in each owner.
        const bool sameColumn = insideOwner()
                                    ? other->insideOwner() && other->parentWidget() == owner
                                    : !other->insideOwner();
        if (other != this && sameColumn && !other->isHidden() && other->phase_ != Phase::Closed)
            top = qMin(top, other->y() - kHeight);
    }
    if (top < area.top()) // a full column starts again at the corner
        top = area.bottom() + 1 - kHeight;
    move(area.right() + 1 - kWidth, top);
    if (insideOwner()) {
        fromBottom_ = area.bottom() + 1 - top;
        raise(); // over the page and whatever else the owner holds
    }
    enterPhase(Phase::FadingIn, kFadeInIntervalMs);
    show();
}

void TipsAlert::followOwner() {
    const QRect area = parentWidget()->rect();
    move(area.right() + 1 - kWidth, area.bottom() + 1 - fromBottom_);
}

void TipsAlert::setOpacity(double opacity) {
    opacity_ = opacity;
    // Inside the owner it does not fade: a child surface has no opacity of
    // its own there, and a translucent widget over the browser view shows
    // as a ghost, a drawing effect's fade included.
    if (!insideOwner() && windowsHaveOpacity())
        setWindowOpacity(opacity);
}

void TipsAlert::enterPhase(Phase phase, int intervalMs) {
    phase_ = phase;
    step_ = 0;
    timer_.start(intervalMs);
}

void TipsAlert::advance() {
    switch (phase_) {
    case Phase::FadingIn:
        ++step_;
        setOpacity(double(step_) / kFadeInSteps);
        // Inside the owner its surface shows once the owner's surface is
        // drawn after it has its own first picture: the owner is drawn again
        // at each step of the (invisible) fade-in.
        if (insideOwner())
            parentWidget()->update();
        if (step_ >= kFadeInSteps)
            enterPhase(Phase::Showing, kShowMs);
        break;
    case Phase::Showing:
        shownTimeOver_ = true;
        if (pointerInside_) {
            timer_.stop(); // fades out once the pointer leaves
            break;
        }
        enterPhase(Phase::FadingOut, kFadeOutIntervalMs);
        break;
    case Phase::FadingOut:
        ++step_;
        setOpacity(1.0 - double(step_) / kFadeOutSteps);
        if (step_ >= kFadeOutSteps) {
            phase_ = Phase::Closed;
            timer_.stop();
            close();
        }
        break;
    case Phase::Closed:
        break;
    }
}

void TipsAlert::setPointerInside(bool inside) {
    pointerInside_ = inside;
    if (!inside && phase_ == Phase::Showing && shownTimeOver_)
        enterPhase(Phase::FadingOut, kFadeOutIntervalMs);
}

void TipsAlert::enterEvent(QEnterEvent* event) {
    setPointerInside(true);
    QWidget::enterEvent(event);
}

void TipsAlert::leaveEvent(QEvent* event) {
    setPointerInside(false);
    QWidget::leaveEvent(event);
}

void TipsAlert::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(borderColor());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool TipsAlert::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && insideOwner() && event->type() == QEvent::Resize)
        followOwner();
    if (watched == message_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && clickAction_)
        clickAction_();
    return QWidget::eventFilter(watched, event);
}
