/*
 * Reads and drives the window manager's view of an X display from outside the programs under test,
 * through one Xlib connection opened by the constructor and closed by the destructor. Helpers in
 * the anonymous namespace fetch lists of 32-bit items and UTF-8 text properties. The public
 * queries combine those helpers with EWMH properties on the root window: the supporting check
 * window, the work area, the current desktop, the active window and the stacking list. Requests go
 * the other way as client messages sent to the root window, except minimising, which uses
 * XIconifyWindow. Most methods return an empty value, or do nothing, when no display could be
 * opened.
 */
#include "tests/gui/desktop/wm_view.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

namespace desktop_test {

namespace {

// The header holds the connection as void*, and this cast restores the Xlib type.
Display* dpy(void* display) { return static_cast<Display*>(display); }

// Windows come and go while they are looked at; such errors mean "gone".
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// only_if_exists is False, so a name the server has not seen yet is created instead of yielding
// None.
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// A property of 32-bit items of any type (Xlib hands them out as longs).
QList<unsigned long> longs(Display* d, Window w, Atom property) {
    QList<unsigned long> result;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for at most 1024 32-bit units from offset 0 without deleting the property, so longer
    // properties are cut there. A failed request or a missing property leaves the list empty.
    if (XGetWindowProperty(d, w, property, 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success || !data)
        return result;
    // Only 32-bit properties are copied. An 8- or 16-bit property gives an empty list, though its
    // buffer is still freed below.
    if (format == 32)
        for (unsigned long i = 0; i < count; ++i)
            result << reinterpret_cast<unsigned long*>(data)[i];
    XFree(data);
    return result;
}

// Only a value of type UTF8_STRING is asked for, and at most 4096 32-bit units (16384 bytes) of
// it.
QString utf8Property(Display* d, Window w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, atom(d, name), 0, 4096, False, atom(d, "UTF8_STRING"), &type,
                           &format, &count, &after, &data) != Success || !data)
        return QString();
    // With 8-bit data, count is the number of bytes, so it serves as the length and no trailing
    // zero is relied on.
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
    XFree(data);
    return text;
}

// True only when the window exists and is mapped together with all its ancestors (IsViewable). An
// unmapped or vanished window gives false.
bool viewable(Display* d, Window w) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable;
}

} // namespace

WmView::WmView() {
    // The handler is installed before the connection opens and applies to the whole process.
    // Errors from windows that vanish between a tree listing and a property read are dropped
    // instead of ending the program.
    XSetErrorHandler(ignoreErrors);
    // A null display_ (no $DISPLAY, or no server) is kept; the methods check it and connected()
    // reports it.
    display_ = XOpenDisplay(nullptr);
}

WmView::~WmView() {
    if (display_)
        XCloseDisplay(dpy(display_));
}

QString WmView::windowManager() const {
    if (!display_)
        return QString();
    Display* d = dpy(display_);
    // _NET_SUPPORTING_WM_CHECK on the root names a window owned by the manager, and that window's
    // _NET_WM_NAME is the manager's name. An absent property gives an empty name.
    const QList<unsigned long> check =
        longs(d, DefaultRootWindow(d), atom(d, "_NET_SUPPORTING_WM_CHECK"));
    return check.isEmpty() ? QString() : utf8Property(d, check.front(), "_NET_WM_NAME");
}

QList<unsigned long> WmView::windowsOf(qint64 pid) const {
    QList<unsigned long> found;
    if (!display_)
        return found;
    Display* d = dpy(display_);
    const Atom pidAtom = atom(d, "_NET_WM_PID");
    // A recursive XQueryTree walk; the lambda is held in std::function so it can call itself. Each
    // level tests every child for a single _NET_WM_PID item equal to pid and for being viewable.
    // It descends while depth is below 3, so windows down to four levels under the root are
    // examined.
    std::function<void(Window, int)> walk = [&](Window parent, int depth) {
        Window root = 0, up = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, parent, &root, &up, &children, &count))
            return;
        for (unsigned int i = 0; i < count; ++i) {
            const QList<unsigned long> owner = longs(d, children[i], pidAtom);
            // A window with a missing or multi-item PID property is skipped, but its subtree is
            // still walked.
            if (owner.size() == 1 && qint64(owner.front()) == pid && viewable(d, children[i]))
                found << children[i];
            if (depth < 3) // frames stand between the root and the windows
                walk(children[i], depth + 1);
        }
        // A childless window may come back with no list, hence the null check before XFree.
        if (children)
            XFree(children);
    };
    walk(DefaultRootWindow(d), 0);
    return found;
}

// Returns the first match in tree-walk order. The comparison is exact, so a caption differing only
// in case or spacing gives 0.
unsigned long WmView::windowOf(qint64 pid, const QString& caption) const {
    for (unsigned long w : windowsOf(pid))
        if (this->caption(w) == caption)
            return w;
    return 0;
}

QStringList WmView::captionsOf(qint64 pid) const {
    QStringList captions;
    for (unsigned long w : windowsOf(pid))
        captions << caption(w);
    return captions;
}

QString WmView::caption(unsigned long window) const {
    return display_ ? utf8Property(dpy(display_), window, "_NET_WM_NAME") : QString();
}

QStringList WmView::states(unsigned long window) const {
    QStringList names;
    if (!display_)
        return names;
    Display* d = dpy(display_);
    // Each item of _NET_WM_STATE is an atom and is turned into its name. An atom the server cannot
    // name is skipped.
    for (unsigned long a : longs(d, window, atom(d, "_NET_WM_STATE"))) {
        char* name = XGetAtomName(d, a);
        if (name) {
            names << QString::fromLatin1(name);
            XFree(name);
        }
    }
    return names;
}

QList<unsigned long> WmView::items(unsigned long window, const char* property) const {
    return display_ ? longs(dpy(display_), window, atom(dpy(display_), property))
                    : QList<unsigned long>();
}

QRect WmView::geometry(unsigned long window) const {
    if (!display_)
        return QRect();
    Display* d = dpy(display_);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, window, &attributes))
        return QRect();
    int x = 0, y = 0;
    Window child = 0;
    // Maps the client's own origin into root coordinates. Width and height come from the
    // attributes, so the X border is not included.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

QRect WmView::frameGeometry(unsigned long window) const {
    // _NET_FRAME_EXTENTS must have four items; any other count, including no property, falls back
    // to the client geometry. Example: extents 2,2,30,2 around a client at (100,100) sized 400x300
    // give (98,70) sized 404x332.
    const QList<unsigned long> extents = items(window, "_NET_FRAME_EXTENTS");
    if (extents.size() != 4)
        return geometry(window);
    // left, right, top, bottom
    return geometry(window).adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]),
                                     int(extents[3]));
}

QRect WmView::workArea() const {
    if (!display_)
        return QRect();
    Display* d = dpy(display_);
    const QList<unsigned long> area = longs(d, DefaultRootWindow(d), atom(d, "_NET_WORKAREA"));
    const QList<unsigned long> current =
        longs(d, DefaultRootWindow(d), atom(d, "_NET_CURRENT_DESKTOP"));
    // _NET_WORKAREA holds x, y, width and height for each desktop in turn, so desktop 1 starts at
    // item 4 and needs at least eight items. A missing current-desktop property means desktop 0,
    // and a list that is too short gives an empty rectangle.
    const qsizetype at = 4 * (current.isEmpty() ? 0 : qsizetype(current.front()));
    if (area.size() < at + 4)
        return QRect();
    return QRect(int(area[at]), int(area[at + 1]), int(area[at + 2]), int(area[at + 3]));
}

unsigned long WmView::activeWindow() const {
    if (!display_)
        return 0;
    Display* d = dpy(display_);
    const QList<unsigned long> active =
        longs(d, DefaultRootWindow(d), atom(d, "_NET_ACTIVE_WINDOW"));
    // 0 when the property is absent or holds None.
    return active.isEmpty() ? 0 : active.front();
}

QList<unsigned long> WmView::stacking() const {
    if (!display_)
        return {};
    Display* d = dpy(display_);
    return longs(d, DefaultRootWindow(d), atom(d, "_NET_CLIENT_LIST_STACKING"));
}

// The message concerns window but goes to the root window with both substructure masks, which is
// where a manager listens. data.l has five slots, so items beyond five are dropped and missing
// ones stay 0. XFlush sends the request at once, because nothing here waits on the connection
// afterwards.
void WmView::sendToRoot(unsigned long window, const char* type, const QList<long>& data) const {
    if (!display_)
        return;
    Display* d = dpy(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(d, type);
    event.xclient.format = 32;
    for (qsizetype i = 0; i < data.size() && i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(d);
}

// A single _NET_WM_STATE message changes the vertical and horizontal maximised states together.
void WmView::setMaximized(unsigned long window, bool maximized) const {
    Display* d = dpy(display_);
    // _NET_WM_STATE_ADD 1, _NET_WM_STATE_REMOVE 0; source 2: a user's tool (a pager).
    sendToRoot(window, "_NET_WM_STATE",
               {maximized ? 1 : 0, long(atom(d, "_NET_WM_STATE_MAXIMIZED_VERT")),
                long(atom(d, "_NET_WM_STATE_MAXIMIZED_HORZ")), 2});
}

void WmView::minimize(unsigned long window) const {
    if (!display_)
        return;
    // XIconifyWindow sends the ICCCM WM_CHANGE_STATE request to the root of the default screen for
    // the manager to act on.
    XIconifyWindow(dpy(display_), window, DefaultScreen(dpy(display_)));
    XFlush(dpy(display_));
}

void WmView::requestClose(unsigned long window) const {
    // The items are the timestamp (CurrentTime) and the source indication 2, as in setMaximized.
    sendToRoot(window, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
}

} // namespace desktop_test
