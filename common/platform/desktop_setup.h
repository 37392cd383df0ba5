#pragma once
#include <QStringList>

class QApplication;

namespace kv {

// What both programs set up before their first window: the toolkit's own
// texts in the programs' language (catalogs as for
// installToolkitTranslations), the design font as the application's font, so
// that windows without a font of their own (dialogs, message boxes, menus)
// read like the designed ones, and message boxes wide enough for their
// captions.
void setUpDesktop(QApplication& app, const QStringList& catalogs);

} // namespace kv
