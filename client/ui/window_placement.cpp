#include "client/ui/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace kv::ui {

namespace {

// Maximises its window once the window has drawn its first frame, then goes.
class MaximiseWhenDrawn : public QObject {
public:
    explicit MaximiseWhenDrawn(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Paint) {
            window_.removeEventFilter(this);
            QTimer::singleShot(0, &window_, [window = QPointer<QWidget>(&window_)] {
                if (window && window->isVisible())
                    window->setWindowState(window->windowState() | Qt::WindowMaximized);
            });
            deleteLater();
        }
        return false;
    }

private:
    QWidget& window_;
};

} // namespace

void placeMaximized(QWidget& window, QPoint restoredTopLeft) {
    window.setWindowState(window.windowState() & ~Qt::WindowMaximized);
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // The compositor chooses where a window goes, so the corner is not
        // ours to give. And the toolkit's Wayland side commits the first
        // frame of a window drawn with OpenGL (the browser view's) at the
        // size it had before the maximised configuration came; the
        // compositor then keeps that size as the maximised one. Maximised
        // once on screen, the window fills the work area and restores to the
        // size it has now.
        new MaximiseWhenDrawn(window);
        return;
    }
    window.move(restoredTopLeft);
    // Once the native window exists, a move places its client area; the
    // frame's corner is what belongs there, so that the title bar of the
    // restored window stays on screen.
    if (QWindow* native = window.windowHandle())
        native->setFramePosition(restoredTopLeft);
    // Recorded as the geometry to restore to; the state comes last.
    window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

} // namespace kv::ui
