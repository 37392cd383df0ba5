#include "common/platform/message_box_fit.h"

#include "common/platform/window_frame.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>

#include <algorithm>

namespace kv {

int MessageBoxCaptionFit::widthForCaption(const QString& caption) {
    if (toolkitDrawsFrames()) {
        // The toolkit's own frame (Wayland) centres the caption, 14 pixels
        // high, over the whole width and cuts it at the icon on the left and
        // at its three buttons on the right, about 80 pixels from the edge:
        // as much room on either side keeps it whole.
        QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
        title.setPixelSize(14);
        return QFontMetrics(title).horizontalAdvance(caption) + 2 * 88;
    }
    QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    title.setBold(true);
    const QFontMetrics metrics(title);
    // Icon, three buttons and the gaps between them, each about a title high.
    const int decorations = 4 * (metrics.height() + 8) + 24;
    return metrics.horizontalAdvance(caption) + decorations;
}

bool MessageBoxCaptionFit::eventFilter(QObject* watched, QEvent* event) {
    // Before the box's own show handling, which sizes it from its layout: the
    // button row, which spans the box, is given the width the caption needs.
    if (event->type() == QEvent::Show) {
        auto* box = qobject_cast<QMessageBox*>(watched);
        auto* buttons = box ? box->findChild<QDialogButtonBox*>() : nullptr;
        if (buttons && box->isWindow() && box->layout()) {
            const QMargins margins = box->layout()->contentsMargins();
            const int wanted =
                widthForCaption(box->windowTitle()) - margins.left() - margins.right();
            buttons->setMinimumWidth(std::max(buttons->minimumWidth(), wanted));
        }
        // A box is of fixed size; the toolkit's Wayland frame offers to
        // maximise it all the same.
        if (box && box->isWindow())
            keepFixedSize(*box);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kv
