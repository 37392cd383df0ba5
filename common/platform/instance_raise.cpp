#include "common/platform/instance_raise.h"

#include <QLocalSocket>
#include <QTimer>

namespace kv {

namespace {

const QByteArray kRequest = "raise\n";
const QByteArray kAnswer = "raised\n";
// A connection that never sends its request is dropped after this.
constexpr int kSilentConnectionMs = 2000;

} // namespace

QString raiseSocketPath(const std::string& lockPath) {
    QString path = QString::fromStdString(lockPath);
    if (path.endsWith(QLatin1String(".lock")))
        path.chop(5);
    return path + QLatin1String(".raise");
}

InstanceRaiseServer::InstanceRaiseServer(const QString& path, std::function<void()> raise,
                                         QObject* parent)
    : QObject(parent), raise_(std::move(raise)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    server_.listen(path);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceRaiseServer::answer);
}

void InstanceRaiseServer::answer() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kSilentConnectionMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        const auto readRequest = [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine(64) == kRequest) {
                if (raise_)
                    raise_();
                socket->write(kAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, socket, readRequest);
        readRequest(); // the request may have come with the connection
    }
}

bool askRunningInstanceToRaise(const QString& path, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    return socket.readLine(64) == kAnswer;
}

} // namespace kv
