/*
 * Raises the modal dialog holding the user, else the main window, then after a wait asks for
 * attention if that window still did not become active.
 */
#include "client/app/bring_to_front.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace kv::app {

void bringToFront(QWidget& mainWindow) {
    QWidget* target = QApplication::activeModalWidget();
    if (!target)
        target = &mainWindow;
    if (!target->isVisible())
        return;
    if (target->isMinimized())
        target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
    target->raise();
    // On Wayland the toolkit hands the compositor the activation token
    // (XDG_ACTIVATION_TOKEN) here.
    target->activateWindow();
    // Guarded pointer: the lambda finds null if the window is destroyed before the wait ends.
    const QPointer<QWidget> watched(target);
    QTimer::singleShot(kAttentionWaitMs, target, [watched] {
        if (watched && watched->isVisible() && !watched->isActiveWindow())
            QApplication::alert(watched);
    });
}

} // namespace kv::app
