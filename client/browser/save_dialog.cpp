#include "client/browser/save_dialog.h"

#include "client/download/save_target.h"
#include "common/platform/process.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

#include <deque>
#include <filesystem>
#include <set>

namespace kv::browser {

namespace {

namespace fs = std::filesystem;

std::deque<QString> answers;
QString lastStart;
QStringList refusals;
std::set<fs::path> reserved; // targets handed to downloads of this run

fs::path toPath(const QString& path) { return fs::path(path.toStdU16String()); }

QString fromPath(const fs::path& path) {
    return QDir::cleanPath(QString::fromStdU16String(path.generic_u16string()));
}

} // namespace

QString downloadFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt answers the home folder itself where the desktop names no download
    // folder; downloads get a folder of their own all the same.
    if (folder.isEmpty() || QDir(folder) == QDir::home())
        folder = QDir::home().filePath(QStringLiteral("Downloads"));
    QDir().mkpath(folder);
    return folder;
}

QString suggestedTarget(const QString& suggestedFileName) {
    const fs::path name = kv::download::safeFileName(suggestedFileName.toStdU16String());
    return fromPath(kv::download::uniqueTarget(toPath(downloadFolder()), name, reserved));
}

bool isProtectedTarget(const QString& path) {
    // Read afresh: the working folder is where setting.ini is at this moment.
    const kv::download::ProtectedPlaces places = kv::download::clientPlaces(
        fs::path(kv::executableFolder()), toPath(QDir::currentPath()));
    return kv::download::isProtectedTarget(toPath(path), places);
}

void reserveTarget(const QString& path) { reserved.insert(toPath(QDir::cleanPath(path))); }

QString SaveDialog::getSavePath(QWidget* parent, const QString& suggestedPath) {
    QString start = suggestedPath;
    for (;;) {
        lastStart = start;
        const bool answered = !answers.empty();
        QString path;
        if (answered) {
            path = answers.front();
            answers.pop_front();
        } else {
            path = QFileDialog::getSaveFileName(parent, QString(), start);
        }
        if (path.isEmpty() || !isProtectedTarget(path))
            return path;
        const QString text =
            QStringLiteral("不能保存到程序所在的文件夹，也不能替换程序或设置文件：\n%1\n请选择其他位置。")
                .arg(QDir::toNativeSeparators(path));
        refusals << text;
        if (!answered)
            QMessageBox::warning(parent, QApplication::applicationDisplayName(), text);
        // Again from the download folder, with the name the user gave.
        start = QDir(downloadFolder()).filePath(QFileInfo(path).fileName());
    }
}

void SaveDialog::setNextAnswer(const QString& answer) { answers.push_back(answer); }

QString SaveDialog::lastStartPath() { return lastStart; }

QStringList SaveDialog::takeRefusals() {
    const QStringList taken = refusals;
    refusals.clear();
    return taken;
}

} // namespace kv::browser
