#include "common/platform/desktop_setup.h"

#include "common/platform/design_font.h"
#include "common/platform/message_box_fit.h"
#include "common/platform/toolkit_translations.h"

#include <QApplication>

namespace kv {

void setUpDesktop(QApplication& app, const QStringList& catalogs) {
    // A missing catalog leaves the toolkit's texts in English; nothing else
    // depends on them.
    installToolkitTranslations(app, catalogs);
    QApplication::setFont(designFont());
    app.installEventFilter(new MessageBoxCaptionFit(&app));
}

} // namespace kv
