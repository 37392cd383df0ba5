#pragma once
#include <QPoint>

class QWidget;

namespace kv::ui {

// Makes a window that is not on screen yet come up maximised, its restored
// (not maximised) frame's top-left corner at restoredTopLeft and its size
// what it has now. The toolkit drops a hidden window's maximised state when
// the geometry of its native window changes (a move, a layout resizing it, a
// browser view creating the native window early), so call this as the last
// change to the window before it is shown. On Wayland, where the compositor
// places windows, the corner is left to it and the window is maximised once
// it has drawn its first frame.
void placeMaximized(QWidget& window, QPoint restoredTopLeft);

} // namespace kv::ui
