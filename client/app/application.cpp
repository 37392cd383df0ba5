#include "client/app/application.h"

#include "common/text/ansi.h"

#include <QIcon>
#include <QMessageBox>

#include <exception>

// Resources of a static library are registered by hand, outside any namespace.
static void initProgramIcon() { Q_INIT_RESOURCE(program_icon); }

namespace kv::app {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Every window and message box shows it in its title bar and the task
    // switcher. Each size is also the double of a smaller one, for screens
    // at twice the density.
    initProgramIcon();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/program/icon-%1.png").arg(size));
    setWindowIcon(icon);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentError();
    }
    return false;
}

void TApplication::reportCurrentError() {
    try {
        throw;
    } catch (const std::exception& error) {
        // The client's own errors are 8-bit texts in the ANSI code page.
        report_(QString::fromStdString(kv::ansiToUtf8(error.what())));
    } catch (...) {
        report_(QStringLiteral("Unknown error"));
    }
}

void TApplication::showErrorBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok);
    box.exec();
}

} // namespace kv::app
