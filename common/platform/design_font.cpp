#include "common/platform/design_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

namespace kv {

bool hasFontFamily(const QString& family) {
    // The font system answers any family with its nearest match; only the
    // family it really takes counts.
    return QFontInfo(QFont(family)).family().compare(family, Qt::CaseInsensitive) == 0;
}

QFont fontForCellHeight(QFont font, int cellHeight) {
    int best = 1;
    for (int pixels = 1; pixels <= cellHeight; ++pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= cellHeight)
            best = pixels;
    }
    font.setPixelSize(best);
    return font;
}

QFont designFont() {
    const QString designed = QString::fromLatin1(kDesignFontFamily);
    if (hasFontFamily(designed))
        return QFont(designed, kDesignFontPoints);
    return fontForCellHeight(QFontDatabase::systemFont(QFontDatabase::GeneralFont),
                             kDesignCellHeight);
}

} // namespace kv
