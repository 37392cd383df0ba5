#pragma once

class QWidget;

namespace kv::app {

// Brings the running client before the user when a second start asks for
// it: the dialog that holds the user (the server address dialog at start,
// say) if one does, else the main window, restored when minimised. A main
// window that is not on screen yet stays hidden. On Wayland the activation
// goes through the compositor with the second start's token (see
// instance_raise.h). Where the window does not become the active one within
// kAttentionWaitMs (a window manager that prevents focus stealing, a start
// without a token), it asks for the user's attention instead, as the
// platform shows that (a highlighted task bar entry, a notice).
void bringToFront(QWidget& mainWindow);

inline constexpr int kAttentionWaitMs = 1000;

} // namespace kv::app
