#pragma once
// Helpers of the start-sequence and sites-menu tests: answering modal dialogs
// as a user would, and writing the settings file of the test's working folder.
#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace startup_test {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// Calls answer once with the first modal dialog of type T that comes up; a
// timer looks every few milliseconds, so it also works inside exec(). Keep
// the returned object alive while the dialog is expected.
template <typename T> class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(T*)> answer) : answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                timer_.stop();
                ++times_;
                answer_(dialog);
            }
        });
        timer_.start(10);
    }
    int times() const { return times_; }

private:
    std::function<void(T*)> answer_;
    QTimer timer_;
    int times_ = 0;
};

} // namespace startup_test
