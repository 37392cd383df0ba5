#include "common/platform/window_frame.h"

#include <QEvent>
#include <QGuiApplication>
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

// The title bar of a window whose frame is ours: the icon, the title, and a
// close button when the window has one; a press elsewhere starts a move by
// the compositor, the only way a Wayland client moves its window.
class OwnCaption : public QWidget {
public:
    explicit OwnCaption(QWidget& window) : QWidget(&window), window_(window) {
        setObjectName(QStringLiteral("kv_caption"));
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

protected:
    void resizeEvent(QResizeEvent*) override {
        if (close_)
            close_->setGeometry(width() - height(), 0, height(), height());
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        int left = 8;
        const QIcon icon = window_.windowIcon();
        if (!icon.isNull()) {
            const int side = 16;
            icon.paint(&painter, QRect(left, (height() - side) / 2, side, side));
            left += side + 6;
        }
        const int right = close_ ? close_->x() - 4 : width() - 8;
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
        if (watched == &window_ && (event->type() == QEvent::WindowTitleChange ||
                                    event->type() == QEvent::WindowIconChange))
            update();
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget& window_;
    QToolButton* close_ = nullptr;
};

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
    // The toolkit drops the frameless hint from customised flags that name a
    // title-bar button; without the customising hint the flags stay as given.
    Qt::WindowFlags flags = window.windowFlags() | Qt::FramelessWindowHint;
    if (flags & (Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint |
                 Qt::WindowContextHelpButtonHint))
        flags &= ~Qt::CustomizeWindowHint;
    window.setWindowFlags(flags);
    window.setFixedSize(design.width(), design.height() + kOwnCaptionHeight);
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
