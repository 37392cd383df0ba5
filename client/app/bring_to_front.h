#pragma once

class QWidget;

namespace kv::app {

// Brings the running client before the user when a second start asks for
// it: the dialog that holds the user (the server address dialog at start,
// say) if one does, else the main window, restored when minimised. A main
// window that is not on screen yet stays hidden.
void bringToFront(QWidget& mainWindow);

} // namespace kv::app
