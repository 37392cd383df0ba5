#pragma once

class QMenu;
class QWebEnginePage;

namespace kv::browser {

// Takes the page's navigation entries (back, forward, reload, reload without the
// cache, stop) and "view source" out of a standard context menu of that page,
// then drops separators that no longer separate anything: leading, trailing and
// repeated ones. A menu that had nothing but those entries ends up empty, so no
// lone separator is ever shown. Everything else (editing, links, images) stays.
// True when the menu still has entries to show.
bool pruneContextMenu(QMenu* menu, QWebEnginePage* page);

} // namespace kv::browser
