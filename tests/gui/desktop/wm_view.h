#pragma once
// The test display as a user sees it through the window manager: the
// programs' windows, their captions, states, frames and hints, the work area,
// the stacking order and the focus, read from outside over X; and the
// requests a user makes through the window manager (maximise, restore,
// minimise, close).
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace desktop_test {

class WmView {
public:
    WmView(); // opens $DISPLAY
    ~WmView();
    WmView(const WmView&) = delete;
    WmView& operator=(const WmView&) = delete;

    bool connected() const { return display_ != nullptr; }
    // The window manager's name (_NET_SUPPORTING_WM_CHECK), empty when none runs.
    QString windowManager() const;

    // The mapped client windows of a process (_NET_WM_PID), at any depth.
    QList<unsigned long> windowsOf(qint64 pid) const;
    // The mapped window of that process with exactly this caption, or 0.
    unsigned long windowOf(qint64 pid, const QString& caption) const;
    QStringList captionsOf(qint64 pid) const;

    QString caption(unsigned long window) const; // _NET_WM_NAME
    // The atoms of _NET_WM_STATE by name, e.g. "_NET_WM_STATE_MAXIMIZED_VERT".
    QStringList states(unsigned long window) const;
    // A property of 32-bit items (CARDINAL, or the Motif hints' own type).
    QList<unsigned long> items(unsigned long window, const char* property) const;
    QRect geometry(unsigned long window) const;      // client area, root coordinates
    QRect frameGeometry(unsigned long window) const; // with the frame the window manager drew
    QRect workArea() const;                          // of the current desktop
    unsigned long activeWindow() const;
    // The managed windows, bottom first.
    QList<unsigned long> stacking() const;

    // What the window manager does on a user's request (EWMH client messages).
    void setMaximized(unsigned long window, bool maximized) const;
    void minimize(unsigned long window) const;
    void requestClose(unsigned long window) const; // the close button, wmctrl -c

private:
    void sendToRoot(unsigned long window, const char* type, const QList<long>& data) const;

    void* display_ = nullptr;
};

} // namespace desktop_test
