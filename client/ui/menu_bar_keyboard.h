#pragma once
#include <QObject>
#include <QPointer>
#include <functional>

class QMenuBar;
class QWidget;

namespace kv::ui {

// The menu bar by keyboard, as on GNOME: F10 and Alt alone highlight its first
// item; the arrows move, Enter chooses, Escape leaves. Alt is the toolkit's
// own, which gives the keyboard back where it was; F10 is this object's, and
// so is giving the keyboard back after it, or it would stay on a bar with
// nothing highlighted. Lives as a child of the window.
class MenuBarKeyboard : public QObject {
public:
    // fallback: where the keyboard goes when the control F10 was pressed in
    // is gone (the current page).
    MenuBarKeyboard(QWidget& window, QMenuBar& bar, std::function<QWidget*()> fallback);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void leave();

    QWidget& window_;
    QMenuBar& bar_;
    std::function<QWidget*()> fallback_;
    QPointer<QWidget> focusBefore_;
};

} // namespace kv::ui
