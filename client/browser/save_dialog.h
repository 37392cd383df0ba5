#pragma once
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace kv::browser {

// The user's download folder: the desktop's own (XDG "DOWNLOAD" on Linux, the
// Downloads folder on Windows), else "Downloads" in the home folder; created
// when missing.
QString downloadFolder();

// Where a download is offered to go: the download folder and the suggested
// name made a safe file name, numbered ("CV (1).docx") while that name is
// taken on disk or by another download of this run.
QString suggestedTarget(const QString& suggestedFileName);

// Whether the installation or the user's data lie at that path (then nothing
// may be saved there): the executable's folder, the packaged programs, and
// setting.ini and upload_history.db in the working folder.
bool isProtectedTarget(const QString& path);

// Marks a path as taken by a download of this run.
void reserveTarget(const QString& path);

// The save dialog of a download, behind a seam that tests can answer.
class SaveDialog {
public:
    // The full path to save to, starting from the suggested one; empty when the
    // user cancels. An answer among the installation's files or the user's
    // data is refused with a message, and the dialog is shown again.
    static QString getSavePath(QWidget* parent, const QString& suggestedPath);

    // The next getSavePath() takes this answer instead of showing the dialog
    // (an empty answer stands for Cancel); answers queue, one per showing.
    static void setNextAnswer(const QString& answer);
    // Where the dialog last started, and the refusals shown since the last
    // call, for tests.
    static QString lastStartPath();
    static QStringList takeRefusals();
};

} // namespace kv::browser
