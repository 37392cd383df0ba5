#pragma once

class QFont;
class QString;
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

// A window of fixed size (its minimum size is its maximum) cannot be
// maximised or put to full screen, but a request may come all the same: the
// toolkit's own frame on Wayland has a maximise button on every window, and
// a window manager may maximise from a key or its menu. Such a request is
// taken back as soon as the toolkit reports it, and the window keeps its
// size and its normal state. It is a second line only: a compositor that
// ends a program whose maximised window keeps a smaller size (weston) does
// so before the request can be taken back, hence frameFixedSizeWindow.
// Call once the native window exists (the first show event); later calls do
// nothing.
void keepFixedSize(QWidget& window);

// True where the windows' frames are the program's to draw: on Wayland the
// toolkit draws them unless the compositor offers to, and its frame has a
// minimise and a maximise button on every window, whatever the window allows.
bool toolkitDrawsFrames();

// Gives a fixed-size window a frame of its own where the toolkit would draw
// one (toolkitDrawsFrames): a title bar with the icon and the title, a close
// button if the window's flags ask for one, dragging it moves the window; no
// minimise or maximise. The window's controls move into designArea, below
// the bar, keeping their positions; the window grows by the bar. Elsewhere
// (X11, Windows) nothing changes. Call at the end of the constructor, once
// the fixed size and the flags are set and before the window is shown.
void frameFixedSizeWindow(QWidget& window);
// The title bar's height.
inline constexpr int kOwnCaptionHeight = 30;

// The same title bar for a window that sizes itself from its layout (a
// message box, which sets its own fixed size as it is shown and again when
// its text changes): the bar lies over the window's top and the layout keeps
// clear of it by its top margin, a layout the window sets up anew included,
// so the window's own sizing makes room for it. The bar follows the
// window's width. May be called as late as the window's first show event,
// before the native window is mapped. Elsewhere nothing changes.
void frameLaidOutWindow(QWidget& window);

// The width the title bar needs to show a title whole in this font, beside
// the icon and the close button.
int ownCaptionWidth(const QString& title, const QFont& font);

// The widget that holds the window's design: the window itself, or the area
// below the title bar frameFixedSizeWindow added.
QWidget& designArea(QWidget& window);

// The hints' values (flags say which fields count).
inline constexpr unsigned kMotifFlagFunctions = 1, kMotifFlagDecorations = 2;
inline constexpr unsigned kMotifFunctionMove = 4;
inline constexpr unsigned kMotifDecorationBorder = 2, kMotifDecorationTitle = 8;

} // namespace kv
