/*
 * Runs the main window's start sequence while it is hidden and reports its errors, then shows the
 * window unless the start was cancelled; it also traces the first real server page load, once.
 */
#include "client/app/start_main_window.h"

#include "client/app/application.h"
#include "client/browser/tchromium.h"
#include "client/ui/tfrm_main.h"
#include "common/platform/startup_trace.h"

#include <memory>

namespace kv::app {

bool startMainWindow(TfrmMain& window, TApplication& app) {
    // The end of the road from a double-click: the first server page shown.
    auto traced = std::make_shared<bool>(false);
    QObject::connect(window.chrmZx, &TChromium::loadFinished, &window,
                     [traced](TChromium* view, bool ok) {
                         if (ok && !*traced && view->url().scheme() != QStringLiteral("about")) {
                             *traced = true;
                             kv::traceStartup("client: server page loaded");
                         }
                     });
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
