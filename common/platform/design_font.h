#pragma once
#include <QFont>
#include <QString>

namespace kv {

// The windows' designed font: "MS Sans Serif" at 8 points.
inline constexpr char kDesignFontFamily[] = "MS Sans Serif";
inline constexpr int kDesignFontPoints = 8;
// Its cell height (ascent and descent) on the system it was designed on, at 96 dpi.
inline constexpr int kDesignCellHeight = 13;

// The font both programs' windows use: the designed one where the system has
// it; elsewhere the desktop's user-interface font at the size whose cell is as
// high as the designed one's, so that menus, tabs, dialogs and the updater
// read alike and as large as designed.
QFont designFont();

// The font of that family and style at the largest pixel size whose cell
// height does not exceed cellHeight (at least 1 pixel).
QFont fontForCellHeight(QFont font, int cellHeight);

// True when the system has this family itself, not a substitute for it.
bool hasFontFamily(const QString& family);

} // namespace kv
