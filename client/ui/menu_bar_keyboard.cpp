/*
 * F10 records the focused control and highlights the bar's first item; after each key press on the
 * bar, a deferred check hands focus back when the bar keeps it with nothing highlighted.
 */
#include "client/ui/menu_bar_keyboard.h"

#include <QApplication>
#include <QEvent>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>

namespace kv::ui {

MenuBarKeyboard::MenuBarKeyboard(QWidget& window, QMenuBar& bar,
                                 std::function<QWidget*()> fallback)
    : QObject(&window), window_(window), bar_(bar), fallback_(std::move(fallback)) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_F10), &window);
    connect(key, &QShortcut::activated, this, [this] {
        // F10 pressed again on the bar keeps the control recorded earlier instead of recording the
        // bar.
        if (QApplication::focusWidget() != &bar_)
            focusBefore_ = QApplication::focusWidget();
        bar_.setFocus(Qt::MenuBarFocusReason);
        bar_.setActiveAction(bar_.actions().value(0));
    });
    bar.installEventFilter(this);
}

bool MenuBarKeyboard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &bar_ && event->type() == QEvent::KeyPress) {
        // Once the key has been handled (an item chosen, Escape), a bar that
        // keeps the focus with nothing highlighted gives it back.
        QTimer::singleShot(0, this, [this] {
            if (bar_.hasFocus() && !bar_.activeAction())
                leave();
        });
    }
    return QObject::eventFilter(watched, event);
}

void MenuBarKeyboard::leave() {
    QWidget* back = focusBefore_;
    focusBefore_.clear();
    // A control that was destroyed (the pointer is then null), moved to another window or hidden
    // is not refocused; the fallback decides, and a null result leaves focus where it is.
    if (!back || back->window() != &window_ || !back->isVisible())
        back = fallback_ ? fallback_() : nullptr;
    if (back)
        back->setFocus(Qt::MenuBarFocusReason);
}

} // namespace kv::ui
