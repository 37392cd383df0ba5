#include "client/browser/save_dialog.h"

#include <QFileDialog>

#include <optional>

namespace kv::browser {

namespace {
std::optional<QString> nextAnswer;
}

QString SaveDialog::getSavePath(QWidget* parent, const QString& suggestedPath) {
    if (nextAnswer) {
        const QString answer = *nextAnswer;
        nextAnswer.reset();
        return answer;
    }
    return QFileDialog::getSaveFileName(parent, QString(), suggestedPath);
}

void SaveDialog::setNextAnswer(const QString& answer) { nextAnswer = answer; }

} // namespace kv::browser
