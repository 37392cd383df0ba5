#pragma once
// Top-level windows of the test's X display, seen from outside as a window
// manager sees them, and the close request a window manager sends when the
// user clicks a window's close box.
#include <QList>
#include <QSize>
#include <QString>

namespace startup_test {

struct TopWindow {
    unsigned long id = 0;
    QString name;     // _NET_WM_NAME, else WM_NAME
    bool viewable = false; // mapped, and so are its ancestors
};

class X11Windows {
public:
    X11Windows(); // opens $DISPLAY
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool connected() const { return display_ != nullptr; }
    // The windows whose _NET_WM_PID is pid, at any depth below the root.
    QList<TopWindow> windowsOf(qint64 pid) const;
    // The sizes of the images in the window's _NET_WM_ICON, which title bars
    // and task switchers show; none when it has no icon of its own.
    QList<QSize> iconSizes(unsigned long window) const;
    // WM_PROTOCOLS / WM_DELETE_WINDOW to the window: the close box.
    bool requestClose(unsigned long window) const;

private:
    void* display_ = nullptr;
};

} // namespace startup_test
