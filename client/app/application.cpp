#include "client/app/application.h"

#include "common/text/ansi.h"

#include <QMessageBox>

#include <exception>

namespace kv::app {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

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
