#pragma once

class QWidget;

namespace kv {

// A window with a fixed single-line border and a caption and no title-bar
// buttons: the window manager is asked (through the Motif hints X window
// managers read) for no decorations beyond the border and the title, and for
// no function beyond moving: no system menu, no minimising, maximising,
// resizing or closing. Call on the first show event, when the native window
// exists but is not mapped yet, and after the window's flags are final (the
// toolkit writes its own hints when they change). Does nothing where the
// windows are not X11 windows. Some window managers keep a close button
// whatever a window asks for; the window still refuses to close.
void hintMoveOnlyFrame(QWidget& window);

// The hints' values (flags say which fields count).
inline constexpr unsigned kMotifFlagFunctions = 1, kMotifFlagDecorations = 2;
inline constexpr unsigned kMotifFunctionMove = 4;
inline constexpr unsigned kMotifDecorationBorder = 2, kMotifDecorationTitle = 8;

} // namespace kv
