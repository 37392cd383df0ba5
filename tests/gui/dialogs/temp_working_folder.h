#pragma once
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// The dialogs use "./setting.ini": each test works in a fresh current folder.
class TempWorkingFolder {
public:
    TempWorkingFolder() : previous_(QDir::currentPath()) { QDir::setCurrent(folder_.path()); }
    ~TempWorkingFolder() { QDir::setCurrent(previous_); }

    static QByteArray settings() {
        QFile file(QStringLiteral("setting.ini"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }
    static void setSettings(const QByteArray& bytes) {
        QFile file(QStringLiteral("setting.ini"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            qFatal("cannot write setting.ini");
    }
    // A folder in the place of the file: every write fails, even for root.
    static void blockSettings() {
        QFile::remove(QStringLiteral("setting.ini"));
        QDir().mkdir(QStringLiteral("setting.ini"));
    }

private:
    QString previous_;
    QTemporaryDir folder_;
};
