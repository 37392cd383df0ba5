#pragma once
#include <QProcess>
#include <QStringList>
#include <functional>
#include <string>

class InstallFolder;

// Runs a built updater program in an installation folder, against a given
// update address, and answers its message boxes from outside: they are found
// by caption and process and confirmed with Enter (xdotool).
namespace kv::test::updater_run {

// Whether the programs can be run and answered here: fails the test without
// xdotool, skips it without an X display. For initTestCase.
bool desktopReady();

// The process's visible windows with exactly this caption.
QStringList windowsOf(qint64 pid, const QString& caption);

// Presses the cancel button of the updater's window by its accelerator Alt+C.
void pressCancel(const QString& window);

// Copies program into the folder as "updater" (once) and starts it there,
// with its own runtime folder for the single-instance lock. inChild runs in
// the started process before the program (limits, mask).
void start(QProcess& process, const InstallFolder& install, const std::string& program,
           const std::string& updateUrl, const std::function<void()>& inChild = {});

struct Finished {
    QStringList captions; // of the boxes, in the order they came
    QStringList texts;    // what the program wrote of each box ("caption: text")
};

// Waits for the program to end (or for waitMs, when given), confirming each
// box it shows. The process must have been started with separate channels.
Finished finish(QProcess& process, int waitMs = 0);

} // namespace kv::test::updater_run
