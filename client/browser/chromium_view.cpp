/*
 * Every context-menu event goes to the owning TChromium, which gets the screen position to show
 * its menu at.
 */
#include "client/browser/chromium_view.h"

#include "client/browser/tchromium.h"

#include <QContextMenuEvent>

namespace kv::browser {

ChromiumView::ChromiumView(TChromium* owner) : QWebEngineView(owner), owner_(owner) {}

void ChromiumView::contextMenuEvent(QContextMenuEvent* event) {
    owner_->showContextMenu(event->globalPos());
    event->accept();
}

} // namespace kv::browser
