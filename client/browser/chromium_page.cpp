#include "client/browser/chromium_page.h"

namespace kv::browser {

ChromiumPage::ChromiumPage(QWebEngineProfile* profile, TChromium* owner)
    : QWebEnginePage(profile), owner_(owner) {}

void ChromiumPage::triggerAction(WebAction action, bool checked) {
    // The page's source is the server's business; the client never shows it,
    // whichever way the action is reached (menu, shortcut, script of a caller).
    if (action == ViewSource)
        return;
    QWebEnginePage::triggerAction(action, checked);
}

void ChromiumPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                            const QString&) {
    // The client keeps no log.
}

} // namespace kv::browser
