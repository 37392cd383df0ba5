#include "tests/gui/updater/updater_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>
#include <map>

#include "tests/gui/updater/install_fixture.h"

namespace fs = std::filesystem;

namespace kv::test::updater_run {

namespace {

QStringList xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The lines the program wrote about its boxes ("updater: caption: text").
QStringList boxLines(const QByteArray& errorOutput) {
    QStringList lines;
    for (const QString& line : QString::fromLocal8Bit(errorOutput).split('\n'))
        if (line.startsWith(QStringLiteral("updater: ")))
            lines << line.mid(9);
    return lines;
}

} // namespace

bool desktopReady() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        QTest::qFail("xdotool is needed to answer the updater's message boxes (apt-get install xdotool)",
                     __FILE__, __LINE__);
        return false;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        QTest::qSkip("needs an X display (run under xvfb-run)", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Compared here: xdotool's own pattern match does not handle these texts reliably.
QStringList windowsOf(qint64 pid, const QString& caption) {
    QStringList found;
    for (const QString& id : xdotool({"search", "--onlyvisible", "--pid", QString::number(pid), "--name", "."}))
        if (xdotool({"getwindowname", id}).value(0) == caption)
            found << id;
    return found;
}

// Without a window manager nothing gives a window the input focus, and a Qt
// window without it is not active, so its accelerators do not fire: the focus
// is set first. The key goes to that window only, whoever else is on the display.
void pressCancel(const QString& window) {
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--window", window, "alt+c"});
}

void start(QProcess& process, const InstallFolder& install, const std::string& program,
           const std::string& updateUrl, const std::function<void()>& inChild) {
    if (!fs::exists(install.path("updater")))
        fs::copy_file(program, install.path("updater"));
    const QString runtime = QString::fromStdString(install.root() + "/run");
    QDir().mkpath(runtime); // the single-instance lock lives here
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KELVARA_UPDATE_URL", QString::fromStdString(updateUrl));
    env.insert("XDG_RUNTIME_DIR", runtime);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(install.folder()));
    process.setProgram(QString::fromStdString(install.path("updater")));
    if (inChild)
        process.setChildProcessModifier(inChild);
    // Xvfb now and then refuses a new connection while the helper tools
    // come and go; a program that could not open its window ends at once
    // with status 1, and is started again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        process.start();
        if (!process.waitForStarted())
            return;
        if (!process.waitForFinished(400) || process.exitCode() != 1)
            return;
    }
}

Finished finish(QProcess& process, int waitMs) {
    const int timeoutMs = waitMs > 0 ? waitMs : 30000;
    Finished result;
    std::map<QString, qint64> pressed; // window -> when Enter was last sent
    QByteArray errors; // read as it comes, so a full pipe never stops the program
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        for (const QString& caption : {QStringLiteral("提示"), QStringLiteral("error")}) {
            for (const QString& id : windowsOf(process.processId(), caption)) {
                const auto it = pressed.find(id);
                if (it == pressed.end())
                    result.captions << caption;
                else if (clock.elapsed() - it->second < 1000)
                    continue; // give the box time to go
                pressed[id] = clock.elapsed();
                xdotool({"key", "--window", id, "Return"});
                // Under a window manager the box closes on the press and
                // the release to its window fails: release the key for
                // good, or its auto-repeat answers the next box too.
                xdotool({"keyup", "Return"});
            }
        }
        process.waitForFinished(250);
        errors += process.readAllStandardError();
    }
    if (waitMs == 0 && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        qWarning("the updater did not end");
    }
    errors += process.readAllStandardError();
    result.texts = boxLines(errors);
    if (!errors.isEmpty())
        qDebug("%s", errors.constData());
    return result;
}

} // namespace kv::test::updater_run
