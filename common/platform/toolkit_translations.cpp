/*
 * Loads "<catalog>_zh_CN" for each catalog from the toolkit's translation folder. A translator
 * that loads and installs stays owned by the application; any other is deleted and its catalog is
 * reported.
 */
#include "common/platform/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kv {

QStringList installToolkitTranslations(QCoreApplication& app, const QStringList& catalogs) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QStringList missing;
    for (const QString& catalog : catalogs) {
        auto* translator = new QTranslator(&app);
        if (translator->load(catalog + QLatin1Char('_') + QLatin1String(kUiLanguage), folder) &&
            QCoreApplication::installTranslator(translator))
            continue;
        delete translator;
        missing << catalog;
    }
    return missing;
}

} // namespace kv
