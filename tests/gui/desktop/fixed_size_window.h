#pragma once
// What a fixed-size window must do when it is asked to maximise anyway: the
// toolkit's own Wayland frame has a maximise button on every window, and a
// window manager may offer maximising from its menu or a key. The window
// keeps its size, stays on screen and the program goes on; a compositor that
// takes offence at a buffer of the wrong size ends the program with a
// protocol error at the next repaint, which ends this test too.
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "common/platform/window_frame.h"

namespace kv::test {

// The window is shown and exposed. Returns normally when it held; the QTest
// macros inside report a failure.
inline void requestMaximiseAndRepaint(QWidget& window) {
    QWindow* native = window.windowHandle();
    QVERIFY(native);
    // Where the toolkit would draw the frame it draws none: its buttons
    // ignore the window's flags. The window's own title bar has none but the
    // close button.
    if (kv::toolkitDrawsFrames()) {
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(native->frameMargins(), QMargins());
        QCOMPARE(kv::designArea(window).geometry().top(), kv::kOwnCaptionHeight);
    }
    const QSize size = window.size();
    // As the frame's button does: the window's own states, straight to the
    // platform, past anything the widget would refuse.
    native->setWindowStates(native->windowStates() | Qt::WindowMaximized);
    // The compositor answers with a configuration of its own; each repaint
    // commits a buffer against it.
    for (int round = 0; round < 10; ++round) {
        window.repaint();
        QTest::qWait(30);
    }
    QCOMPARE(window.size(), size);
    QVERIFY(window.isVisible());
    QTRY_VERIFY(!(native->windowStates() & Qt::WindowMaximized));
    QVERIFY(!(window.windowState() & Qt::WindowMaximized));
    // And it still draws.
    window.update();
    QVERIFY(QTest::qWaitForWindowExposed(native));
}

} // namespace kv::test
