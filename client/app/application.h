#pragma once
#include <QApplication>

#include <functional>

namespace kv::app {

// The client's application object and its default error report: an error that
// escapes a user action or a window event is shown in a message box with the
// error's text, and the program goes on.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Reports the error being handled; call only inside a catch block. Errors
    // that escape an event come here by themselves; code run outside any
    // event (the start sequence, from main) hands its errors over this way.
    void reportCurrentError();

    // How the report is shown; a message box unless a test answers it.
    using ErrorReport = std::function<void(const QString& text)>;
    void setErrorReport(ErrorReport report) { report_ = std::move(report); }
    static void showErrorBox(const QString& text);

private:
    ErrorReport report_ = &TApplication::showErrorBox;
};

} // namespace kv::app
