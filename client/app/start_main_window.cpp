#include "client/app/start_main_window.h"

#include "client/app/application.h"
#include "client/ui/tfrm_main.h"

namespace kv::app {

bool startMainWindow(TfrmMain& window, TApplication& app) {
    try {
        window.FormShow();
    } catch (...) {
        app.reportCurrentError();
    }
    if (window.startCancelled())
        return false;
    window.show();
    return true;
}

} // namespace kv::app
