#pragma once
#include <QString>

class QWidget;

namespace kv::browser {

// The save dialog of a download, behind a seam that tests can answer.
class SaveDialog {
public:
    // The full path to save to, starting from the suggested one; empty when the
    // user cancels.
    static QString getSavePath(QWidget* parent, const QString& suggestedPath);

    // The next getSavePath() returns this answer without showing a dialog
    // (an empty answer stands for Cancel). One answer per call.
    static void setNextAnswer(const QString& answer);
};

} // namespace kv::browser
