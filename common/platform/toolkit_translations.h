#pragma once
#include <QStringList>

class QCoreApplication;

namespace kv {

// The language of the programs' own texts; the toolkit's texts (standard
// buttons, the file dialog, the page's context menu) follow it whatever the
// user's locale says.
inline constexpr char kUiLanguage[] = "zh_CN";

// Installs the toolkit's own translations of the catalogs given by base name
// ("qtbase", "qtwebengine") for kUiLanguage, from the toolkit's translation
// folder. Gives the catalogs that could not be loaded; their texts stay in
// English.
QStringList installToolkitTranslations(QCoreApplication& app, const QStringList& catalogs);

} // namespace kv
