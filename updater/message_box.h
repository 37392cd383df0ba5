#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace kv::updater {

// The updater's message boxes: one OK button, modal. Tests answer them through
// the hook instead of a real box.
class MessageBox {
public:
    enum class Icon { None, Information, Error };

    // Shows the box on the calling (user-interface) thread and returns when it
    // is confirmed.
    static void show(QWidget* owner, const QString& caption, const QString& text, Icon icon);
    // From a worker thread: shown on the user-interface thread, owned by no
    // window; the worker waits until it is confirmed.
    static void showFromWorker(const QString& caption, const QString& text, Icon icon);

    // Called on the user-interface thread instead of showing a box; an empty
    // hook shows real boxes again.
    using Hook = std::function<void(const QString& caption, const QString& text, Icon icon)>;
    static void setHook(Hook hook);
};

} // namespace kv::updater
