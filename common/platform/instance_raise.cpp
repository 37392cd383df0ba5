/*
 * Lets a second start ask the running instance, over a local socket, to come forward. The server
 * reads one line per connection and accepts either the plain request or one with a well-formed
 * token. It sets the token in the environment only while raise_ runs, then answers "raised\n"; any
 * other line ends the connection unanswered. The client counts only that answer as success, so a
 * refused request, silence or a timeout all give false.
 */
#include "common/platform/instance_raise.h"

#include <QLocalSocket>
#include <QTimer>

namespace kv {

namespace {

// "raise\n", or "raise TOKEN\n" with the second start's activation token.
const QByteArray kRequest = "raise\n";
const QByteArray kRequestWithToken = "raise ";
const QByteArray kAnswer = "raised\n";
// Leaves room for "raise ", a token of the longest size and the line end (519 bytes), with some to
// spare.
constexpr int kMaxRequest = 16 + kMaxActivationToken;
const char kTokenVariable[] = "XDG_ACTIVATION_TOKEN";
// A connection that never sends its request is dropped after this.
constexpr int kSilentConnectionMs = 2000;

} // namespace

bool isActivationToken(const QByteArray& token) {
    if (token.isEmpty() || token.size() > kMaxActivationToken)
        return false;
    // Only bytes from '!' to '~' pass, whether char is signed or not.
    for (const char c : token)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

QString raiseSocketPath(const std::string& lockPath) {
    QString path = QString::fromStdString(lockPath);
    // "/tmp/app-1000.lock" gives "/tmp/app-1000.raise"; a name without that ending just gets
    // ".raise" appended.
    if (path.endsWith(QLatin1String(".lock")))
        path.chop(5);
    return path + QLatin1String(".raise");
}

InstanceRaiseServer::InstanceRaiseServer(const QString& path, std::function<void()> raise,
                                         QObject* parent)
    : QObject(parent), raise_(std::move(raise)) {
    // Only the user who created the socket may connect.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    server_.listen(path);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceRaiseServer::answer);
}

void InstanceRaiseServer::answer() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The timer is tied to the socket, so it never fires for a socket that is already deleted.
        QTimer::singleShot(kSilentConnectionMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        const auto readRequest = [this, socket] {
            // A partial line waits here; readyRead calls this again when more data comes.
            if (!socket->canReadLine())
                return;
            const QByteArray request = socket->readLine(kMaxRequest);
            QByteArray token;
            if (request.startsWith(kRequestWithToken) && request.endsWith('\n'))
                token = request.mid(kRequestWithToken.size()).chopped(1);
            if (request == kRequest || isActivationToken(token)) {
                if (!token.isEmpty())
                    qputenv(kTokenVariable, token);
                if (raise_)
                    raise_();
                // A token no window took is not left for a later one: each
                // is good for one activation.
                if (!token.isEmpty())
                    qunsetenv(kTokenVariable);
                socket->write(kAnswer);
                socket->flush();
            }
            // Any complete line ends the connection; a refused request gets no answer.
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, socket, readRequest);
        readRequest(); // the request may have come with the connection
    }
}

bool askRunningInstanceToRaise(const QString& path, int timeoutMs) {
    return askRunningInstanceToRaise(path, timeoutMs, qgetenv(kTokenVariable));
}

bool askRunningInstanceToRaise(const QString& path, int timeoutMs, const QByteArray& token) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(isActivationToken(token) ? kRequestWithToken + token + '\n' : kRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    return socket.readLine(64) == kAnswer;
}

} // namespace kv
