#include "common/platform/window_frame.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef KV_X11_FRAME_HINTS
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#endif

namespace kv {

#ifdef KV_X11_FRAME_HINTS
namespace {

// The property's layout: flags, functions, decorations, input mode, status.
struct MotifProperty {
    std::uint32_t flags, functions, decorations;
    std::int32_t inputMode;
    std::uint32_t status;
};

} // namespace

void hintMoveOnlyFrame(QWidget& window) {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The interface answers on other platforms too (offscreen, say), with no
    // connection behind it.
    if (!x11 || !window.isWindow() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    xcb_connection_t* connection = x11->connection();
    if (!connection)
        return;
    static const char kName[] = "_MOTIF_WM_HINTS";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(kName) - 1, kName),
                              nullptr),
        &std::free);
    if (!atom)
        return;
    const MotifProperty hints{kMotifFlagFunctions | kMotifFlagDecorations, kMotifFunctionMove,
                              kMotifDecorationBorder | kMotifDecorationTitle, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), atom->atom, atom->atom, 32,
                        sizeof(hints) / 4, &hints);
    xcb_flush(connection);
}
#else
void hintMoveOnlyFrame(QWidget&) {}
#endif

} // namespace kv
