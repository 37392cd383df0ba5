#include "common/platform/window_frame.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#ifdef KV_X11_FRAME_HINTS
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#endif

namespace kv {

namespace {

const char kDesignAreaName[] = "kv_design_area";
const char kCaptionName[] = "kv_caption";

// The title bar's layout: the icon and its gaps on the left, the close
// button (as wide as the bar is high) and a gap on the right.
constexpr int kCaptionIconSide = 16, kCaptionIconLeft = 8, kCaptionIconGap = 6;
constexpr int kCaptionTextGap = 4, kCaptionEndGap = 8;

// The title bar of a window whose frame is ours: the icon, the title, and a
// close button when the window has one; a press elsewhere starts a move by
// the compositor, the only way a Wayland client moves its window.
class OwnCaption : public QWidget {
public:
    explicit OwnCaption(QWidget& window) : QWidget(&window), window_(window) {
        setObjectName(QLatin1String(kCaptionName));
        setFocusPolicy(Qt::NoFocus);
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, QColor(48, 48, 48));
        colours.setColor(QPalette::WindowText, QColor(240, 240, 240));
        colours.setColor(QPalette::Button, QColor(48, 48, 48));
        colours.setColor(QPalette::ButtonText, QColor(240, 240, 240));
        setPalette(colours);
        if (window.windowFlags() & Qt::WindowCloseButtonHint) {
            close_ = new QToolButton(this);
            close_->setObjectName(QStringLiteral("kv_caption_close"));
            close_->setFocusPolicy(Qt::NoFocus);
            close_->setAutoRaise(true);
            close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
            // As the window manager's close button: a close request the
            // window may refuse.
            connect(close_, &QToolButton::clicked, &window, &QWidget::close);
        }
        window.installEventFilter(this);
    }

    // The window's layout keeps clear of the bar from now on.
    void clearLayouts() {
        clearsLayouts_ = true;
        clear(window_.layout());
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (close_)
            close_->setGeometry(width() - height(), 0, height(), height());
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        int left = kCaptionIconLeft;
        const QIcon icon = window_.windowIcon();
        if (!icon.isNull()) {
            const int side = kCaptionIconSide;
            icon.paint(&painter, QRect(left, (height() - side) / 2, side, side));
            left += side + kCaptionIconGap;
        }
        const int right = close_ ? close_->x() - kCaptionTextGap : width() - kCaptionEndGap;
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect text(left, 0, qMax(0, right - left), height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(window_.windowTitle(), Qt::ElideRight,
                                                  text.width()));
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && window_.windowHandle())
            window_.windowHandle()->startSystemMove();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_)
            return QWidget::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::WindowTitleChange:
        case QEvent::WindowIconChange:
            update();
            break;
        case QEvent::Resize:
            setGeometry(0, 0, window_.width(), kOwnCaptionHeight);
            break;
        case QEvent::ChildAdded:
            // A window that sets its layout up anew (a message box given an
            // icon or a further text) sizes itself from the new layout at
            // once: its margin must be there before.
            if (clearsLayouts_)
                clear(qobject_cast<QLayout*>(static_cast<QChildEvent*>(event)->child()));
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    static void clear(QLayout* layout) {
        static const char kCleared[] = "kv_clears_caption";
        if (!layout || layout->property(kCleared).toBool())
            return;
        layout->setProperty(kCleared, true);
        QMargins margins = layout->contentsMargins();
        margins.setTop(margins.top() + kOwnCaptionHeight);
        layout->setContentsMargins(margins);
    }

    QWidget& window_;
    QToolButton* close_ = nullptr;
    bool clearsLayouts_ = false;
};

// The flags of a window whose frame is ours.
Qt::WindowFlags framelessFlags(const QWidget& window) {
    // The toolkit drops the frameless hint from customised flags that name a
    // title-bar button; without the customising hint the flags stay as given.
    Qt::WindowFlags flags = window.windowFlags() | Qt::FramelessWindowHint;
    if (flags & (Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint |
                 Qt::WindowContextHelpButtonHint))
        flags &= ~Qt::CustomizeWindowHint;
    return flags;
}

} // namespace

bool toolkitDrawsFrames() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void frameFixedSizeWindow(QWidget& window) {
    if (!toolkitDrawsFrames() || !window.isWindow() ||
        window.minimumSize() != window.maximumSize() ||
        window.findChild<QWidget*>(QLatin1String(kDesignAreaName), Qt::FindDirectChildrenOnly))
        return;
    const QSize design = window.size();
    auto* area = new QWidget(&window);
    area->setObjectName(QLatin1String(kDesignAreaName));
    // In stacking order, so that what lay behind stays behind; the focus
    // chain stays as it was, as the window does not change.
    for (QObject* child : window.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget == area || widget->isWindow())
            continue;
        const QRect at = widget->geometry();
        widget->setParent(area);
        widget->setGeometry(at);
    }
    area->setGeometry(0, kOwnCaptionHeight, design.width(), design.height());
    auto* caption = new OwnCaption(window);
    caption->setGeometry(0, 0, design.width(), kOwnCaptionHeight);
    window.setWindowFlags(framelessFlags(window));
    window.setFixedSize(design.width(), design.height() + kOwnCaptionHeight);
}

void frameLaidOutWindow(QWidget& window) {
    if (!toolkitDrawsFrames() || !window.isWindow() ||
        window.findChild<QWidget*>(QLatin1String(kCaptionName), Qt::FindDirectChildrenOnly))
        return;
    const Qt::WindowFlags flags = framelessFlags(window);
    if (window.testAttribute(Qt::WA_WState_Created) && window.windowHandle()) {
        // Through the widget, new flags would hide the window and make its
        // native window anew, in the middle of showing it; the native window,
        // not mapped yet, takes them as they are.
        window.overrideWindowFlags(flags);
        window.windowHandle()->setFlags(flags);
    } else {
        window.setWindowFlags(flags);
    }
    auto* caption = new OwnCaption(window);
    caption->setGeometry(0, 0, window.width(), kOwnCaptionHeight);
    caption->clearLayouts();
    // The window may be showing its children already.
    if (window.isVisible())
        caption->show();
}

int ownCaptionWidth(const QString& title, const QFont& font) {
    return kCaptionIconLeft + kCaptionIconSide + kCaptionIconGap +
           QFontMetrics(font).horizontalAdvance(title) + kCaptionTextGap + kOwnCaptionHeight;
}

QWidget& designArea(QWidget& window) {
    auto* area =
        window.findChild<QWidget*>(QLatin1String(kDesignAreaName), Qt::FindDirectChildrenOnly);
    return area ? *area : window;
}

void keepFixedSize(QWidget& window) {
    QWindow* native = window.windowHandle();
    static const char kKept[] = "kv_keeps_fixed_size";
    if (!native || native->property(kKept).toBool())
        return;
    native->setProperty(kKept, true);
    // Whoever asked (the toolkit's frame, the compositor's configuration),
    // the state arrives here.
    QObject::connect(native, &QWindow::windowStateChanged, native, [native] {
        constexpr Qt::WindowStates kSized = Qt::WindowMaximized | Qt::WindowFullScreen;
        const Qt::WindowStates states = native->windowStates();
        if ((states & kSized) && native->minimumSize() == native->maximumSize())
            native->setWindowStates(states & ~kSized);
    });
}

#ifdef KV_X11_FRAME_HINTS
namespace {

// The property's layout: flags, functions, decorations, input mode, status.
struct MotifProperty {
    std::uint32_t flags, functions, decorations;
    std::int32_t inputMode;
    std::uint32_t status;
};

} // namespace

void hintMoveOnlyFrame(QWidget& window) {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The interface answers on other platforms too (offscreen, say), with no
    // connection behind it.
    if (!x11 || !window.isWindow() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    xcb_connection_t* connection = x11->connection();
    if (!connection)
        return;
    static const char kName[] = "_MOTIF_WM_HINTS";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(kName) - 1, kName),
                              nullptr),
        &std::free);
    if (!atom)
        return;
    const MotifProperty hints{kMotifFlagFunctions | kMotifFlagDecorations, kMotifFunctionMove,
                              kMotifDecorationBorder | kMotifDecorationTitle, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), atom->atom, atom->atom, 32,
                        sizeof(hints) / 4, &hints);
    xcb_flush(connection);
}
#else
void hintMoveOnlyFrame(QWidget&) {}
#endif

} // namespace kv
