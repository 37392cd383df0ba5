#include "client/ui/window_placement.h"

#include <QWidget>
#include <QWindow>

namespace kv::ui {

void placeMaximized(QWidget& window, QPoint restoredTopLeft) {
    window.setWindowState(window.windowState() & ~Qt::WindowMaximized);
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
