/*
 * Shows modal boxes with one OK button and echoes each message as one line on stderr. A
 * process-wide hook can answer in place of the box. showFromWorker routes a call from another
 * thread to the application's thread and blocks until it is answered.
 */
#include "updater/message_box.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

namespace kv::updater {

namespace {

MessageBox::Hook& hook() {
    // A function-local static, built on first use and shared by every call, so setHook affects all
    // later boxes.
    static MessageBox::Hook h;
    return h;
}

QMessageBox::Icon boxIcon(MessageBox::Icon icon) {
    switch (icon) {
    case MessageBox::Icon::Information:
        return QMessageBox::Information;
    case MessageBox::Icon::Error:
        return QMessageBox::Critical;
    case MessageBox::Icon::None:
        break;
    }
    // Icon::None, and any value outside the enum, gives no icon.
    return QMessageBox::NoIcon;
}

} // namespace

void MessageBox::show(QWidget* owner, const QString& caption, const QString& text, Icon icon) {
    // Also on the error output, one line, for whoever started the program
    // from a terminal or a test and cannot read the box.
    std::fprintf(stderr, "updater: %s: %s\n", caption.toLocal8Bit().constData(),
                 QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toLocal8Bit().constData());
    std::fflush(stderr);
    // The stderr line is written first, so hooked calls are logged too.
    if (hook()) {
        hook()(caption, text, icon);
        return;
    }
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok, owner);
    box.exec();
}

void MessageBox::showFromWorker(const QString& caption, const QString& text, Icon icon) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object nothing is shown or logged.
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        show(nullptr, caption, text, icon);
        return;
    }
    // Blocking queued delivery makes the worker wait for the answer. The same-thread check above
    // matters because this connection deadlocks when caller and receiver share a thread.
    QMetaObject::invokeMethod(
        app, [caption, text, icon] { show(nullptr, caption, text, icon); },
        Qt::BlockingQueuedConnection);
}

void MessageBox::setHook(Hook h) { hook() = std::move(h); }

} // namespace kv::updater
