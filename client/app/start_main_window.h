#pragma once

class TfrmMain;

namespace kv::app {

class TApplication;

// Brings the main window on screen: runs its start sequence (FormShow) while
// the window is still hidden, then shows it. An error of the sequence is shown
// by the application's default error report and the window is shown all the
// same. Returns false when the sequence ended the client (the server address
// dialog was cancelled): the window was never shown and nothing was written.
bool startMainWindow(TfrmMain& window, TApplication& app);

} // namespace kv::app
