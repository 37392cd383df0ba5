#include "common/platform/message_box_fit.h"

#include "common/platform/window_frame.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>

namespace kv {

int MessageBoxCaptionFit::widthForCaption(const QWidget& window) {
    const QString caption = window.windowTitle();
    if (toolkitDrawsFrames())
        return ownCaptionWidth(caption, window.font());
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
        if (!box || !box->isWindow())
            return QObject::eventFilter(watched, event);
        // The toolkit's Wayland frame offers to minimise and maximise the box;
        // the box's own title bar offers to close it only. Before the box
        // sizes itself, so that it makes room for the bar.
        frameLaidOutWindow(*box);
        auto* buttons = box->findChild<QDialogButtonBox*>();
        if (buttons && box->layout()) {
            const QMargins margins = box->layout()->contentsMargins();
            const int wanted = widthForCaption(*box) - margins.left() - margins.right();
            buttons->setMinimumWidth(std::max(buttons->minimumWidth(), wanted));
        }
        // A box is of fixed size; a window manager may offer to maximise it
        // all the same.
        keepFixedSize(*box);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kv
