#include "client/history/window/desktop_opener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace kv::history {

namespace {

#ifdef Q_OS_LINUX
constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";

// The portal takes the file itself (a descriptor), not its name, so it works
// for sandboxed desktops as for stock ones. A reply without an error means it
// has taken the request; which program it starts is the desktop's choice.
bool openThroughPortal(const QString& path, bool folder) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(QString::fromLatin1(kPortalService)).value())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPortalService), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.OpenURI"),
        folder ? QStringLiteral("OpenDirectory") : QStringLiteral("OpenFile"));
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << QVariantMap();
    ::close(fd); // the descriptor object holds its own copy
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
#endif

} // namespace

bool openWithDesktop(const QString& path) {
    const bool folder = QFileInfo(path).isDir();
#ifdef Q_OS_LINUX
    if (openThroughPortal(path, folder))
        return true;
#endif
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString nothingOpensText(const QString& path, bool folder) {
    return (folder ? QStringLiteral("没有可以打开此文件夹的程序（请安装 xdg-utils）：")
                   : QStringLiteral("没有可以打开此文件的程序（请安装 xdg-utils）：")) +
           QDir::toNativeSeparators(path);
}

} // namespace kv::history
