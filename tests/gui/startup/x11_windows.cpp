/*
 * Inspects and closes windows of another process through Xlib, as a window manager would. The
 * constructor installs an error handler that swallows every X error for the whole process and then
 * opens the default display. Each query returns an empty list or false when that open failed.
 * `windowsOf` walks the window tree from the root and reads `_NET_WM_PID`, the name and the map
 * state of each window. `iconSizes` parses the `_NET_WM_ICON` property into image sizes, and
 * `requestClose` sends the same `WM_DELETE_WINDOW` client message a close box would.
 */
#include "tests/gui/startup/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

namespace startup_test {

namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

// Windows come and go while they are looked at; such errors mean "gone".
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Asks for exactly one 32-bit item of `_NET_WM_PID`, and succeeds only when a single CARDINAL of
// format 32 came back. Xlib hands format-32 items back as longs, hence the read through `unsigned
// long`. Data that did arrive is freed whether or not it matched.
bool readPid(Display* d, Window w, qint64* pid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom netWmPid = XInternAtom(d, "_NET_WM_PID", False);
    if (XGetWindowProperty(d, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success || !data)
        return false;
    const bool ok = type == XA_CARDINAL && format == 32 && count == 1;
    if (ok)
        *pid = static_cast<qint64>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
    return ok;
}

QString readName(Display* d, Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    // Asks for up to 1024 items, so at most 4096 bytes of name. For format-8 data, count is a byte
    // count, which is why it can be passed straight to `fromUtf8`.
    if (XGetWindowProperty(d, w, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
        XFree(data);
        if (type == utf8)
            return name;
    }
    // Falls back to `WM_NAME` when `_NET_WM_NAME` is absent or not `UTF8_STRING`. It converts
    // through the text-list call so other encodings also reach UTF-8, and returns an empty string
    // when neither property can be read.
    XTextProperty text{};
    if (!XGetWMName(d, w, &text) || !text.value)
        return QString();
    char** list = nullptr;
    int n = 0;
    QString name;
    if (Xutf8TextPropertyToTextList(d, &text, &list, &n) >= Success && n > 0 && list) {
        name = QString::fromUtf8(list[0]);
        XFreeStringList(list);
    }
    XFree(text.value);
    return name;
}

} // namespace

X11Windows::X11Windows() {
    // The handler is set before the display opens, so that a window vanishing between the tree
    // query and its property reads cannot end the process through the default Xlib error handler.
    XSetErrorHandler(ignoreErrors);
    display_ = XOpenDisplay(nullptr);
}

X11Windows::~X11Windows() {
    if (display_)
        XCloseDisplay(dpy(display_));
}

// Walks children of the root at depth 0 and recurses while depth is below 3, so windows up to four
// levels below the root are examined. A window's own children are searched whether or not it
// matched.
QList<TopWindow> X11Windows::windowsOf(qint64 pid) const {
    QList<TopWindow> found;
    if (!display_)
        return found;
    Display* d = dpy(display_);
    std::function<void(Window, int)> walk = [&](Window parent, int depth) {
        Window root = 0, up = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, parent, &root, &up, &children, &count))
            return;
        for (unsigned int i = 0; i < count; ++i) {
            const Window w = children[i];
            qint64 owner = -1;
            if (readPid(d, w, &owner) && owner == pid) {
                XWindowAttributes attributes{};
                const bool viewable = XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable;
                found << TopWindow{w, readName(d, w), viewable};
            }
            if (depth < 3) // a window manager puts frames between the root and the windows
                walk(w, depth + 1);
        }
        if (children)
            XFree(children);
    };
    walk(DefaultRootWindow(d), 0);
    return found;
}

QList<QSize> X11Windows::iconSizes(unsigned long window) const {
    QList<QSize> sizes;
    if (!display_)
        return sizes;
    Display* d = dpy(display_);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom netWmIcon = XInternAtom(d, "_NET_WM_ICON", False);
    // Requests up to 1 << 20 items in one call, enough for several large icons at once.
    if (XGetWindowProperty(d, window, netWmIcon, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success || !data)
        return sizes;
    // Images one after the other: width, height, then width x height pixels
    // (32-bit items arrive as longs).
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    // Worked example: items [16, 16, 256 pixels, 32, 32, 1024 pixels] give count 1284. At 0 it
    // reads 16x16, and 256 fits in 1282, so at becomes 258. It then reads 32x32, and 1024 fits in
    // 1284 - 258 - 2 = 1024, so at becomes 1284 and the loop ends. A zero side or an image longer
    // than what remains stops parsing before any read past the data.
    for (unsigned long at = 0; format == 32 && at + 2 <= count;) {
        const unsigned long width = items[at], height = items[at + 1];
        if (width == 0 || height == 0 || width * height > count - at - 2)
            break;
        sizes << QSize(static_cast<int>(width), static_cast<int>(height));
        at += 2 + width * height;
    }
    XFree(data);
    return sizes;
}

bool X11Windows::requestClose(unsigned long window) const {
    if (!display_)
        return false;
    Display* d = dpy(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With `NoEventMask` the event goes to the client that created the window. The result says
    // only that Xlib sent it, not that the window closed.
    const bool sent = XSendEvent(d, window, False, NoEventMask, &event) != 0;
    // Flushing pushes the request out now instead of leaving it in Xlib's output buffer until some
    // later call.
    XFlush(d);
    return sent;
}

} // namespace startup_test
