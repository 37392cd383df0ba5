#include "client/app/bring_to_front.h"

#include <QApplication>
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
    target->activateWindow();
}

} // namespace kv::app
