/*
 * Prunes a page's standard context menu: it removes the navigation and source actions, then
 * collapses separators in a single pass over the visible actions.
 */
#include "client/browser/context_menu.h"

#include <QAction>
#include <QMenu>
#include <QWebEnginePage>

namespace kv::browser {

bool pruneContextMenu(QMenu* menu, QWebEnginePage* page) {
    static constexpr QWebEnginePage::WebAction removed[] = {
        QWebEnginePage::Back,   QWebEnginePage::Forward, QWebEnginePage::Reload,
        QWebEnginePage::ReloadAndBypassCache, QWebEnginePage::Stop, QWebEnginePage::ViewSource};
    for (QWebEnginePage::WebAction action : removed)
        menu->removeAction(page->action(action));

    bool previousWasSeparator = true; // a separator at the top separates nothing
    // The last separator seen after a visible entry; it stays unless no visible entry follows it,
    // in which case it is removed at the end.
    QAction* pendingSeparator = nullptr;
    for (QAction* action : menu->actions()) {
        // Hidden actions are skipped, so separators around them are judged by their visible
        // neighbours only.
        if (!action->isVisible())
            continue;
        if (action->isSeparator()) {
            if (previousWasSeparator)
                menu->removeAction(action);
            else
                pendingSeparator = action;
            previousWasSeparator = true;
        } else {
            pendingSeparator = nullptr;
            previousWasSeparator = false;
        }
    }
    if (pendingSeparator) // a separator at the bottom separates nothing either
        menu->removeAction(pendingSeparator);

    for (QAction* action : menu->actions())
        if (action->isVisible())
            return true;
    return false;
}

} // namespace kv::browser
