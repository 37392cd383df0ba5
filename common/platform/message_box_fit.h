#pragma once
#include <QObject>
#include <QString>

class QWidget;

namespace kv {

// Window managers draw a window's caption in its title bar beside the window
// icon and up to three buttons, and cut what does not fit. The toolkit sizes a
// message box by its text and buttons alone, so a short text under a long
// caption ("澜岳猎头客户端") lost the caption's middle. Installed on the
// application, this widens every message box as it is shown to the width its
// caption needs, and keeps it from being maximised (keepFixedSize). Where the
// toolkit would draw the frame (Wayland), with minimise and maximise buttons
// whatever the box allows, the box gets a title bar of its own instead
// (frameLaidOutWindow), with the caption and a close button.
class MessageBoxCaptionFit : public QObject {
    Q_OBJECT
public:
    explicit MessageBoxCaptionFit(QObject* parent = nullptr) : QObject(parent) {}

    // The outer width a window needs to show its caption whole in its title
    // bar: where a window manager draws the bar, the caption in a bold title
    // font and room for the icon and three buttons, which window managers
    // draw about as high as the title; where the window has a bar of its own
    // (toolkitDrawsFrames), what that bar needs in the window's font.
    static int widthForCaption(const QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kv
