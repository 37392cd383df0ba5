#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// Watching real client processes (GUI process tests). A test starts each
// client with its own mark in the environment (KV_PROCESS_MARK), by which the
// engine helper processes that client starts are recognised.
namespace kv::test {

// Ids of the engine helper processes whose environment carries the mark.
inline QStringList engineProcesses(const QString& mark) {
    QStringList found;
    const QByteArray wanted = ("KV_PROCESS_MARK=" + mark).toUtf8();
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile comm("/proc/" + pid + "/comm");
        if (!pid.front().isDigit() || !comm.open(QIODevice::ReadOnly) ||
            !comm.readAll().startsWith("QtWebEngine"))
            continue;
        QFile env("/proc/" + pid + "/environ");
        if (env.open(QIODevice::ReadOnly) && env.readAll().split('\0').contains(wanted))
            found << pid;
    }
    return found;
}

// Ends a process: asked first, killed when it does not end in time.
inline void stopProcess(QProcess& process, int waitMs = 30000) {
    process.terminate();
    if (!process.waitForFinished(waitMs))
        process.kill();
}

} // namespace kv::test
