#pragma once
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace kv {

// A second start brings the running instance to the front: the instance that
// holds the single-instance lock listens on a local socket beside the lock
// file, and a second one asks it there before it ends. Nothing else passes
// but the second start's activation token: on Wayland the compositor lets a
// program bring its window forward only with a token from what the user
// did (the desktop's launcher hands one to the program it starts, as
// XDG_ACTIVATION_TOKEN), and the running instance has none of its own.

// The socket's path for a lock file: its ".lock" ending becomes ".raise".
QString raiseSocketPath(const std::string& lockPath);

// Listens while it lives. A socket file left by an instance that ended
// without removing it is replaced; only the holder of the lock may do that,
// so only it creates this. raise runs on the user-interface thread for every
// request; while it runs, XDG_ACTIVATION_TOKEN holds the token the request
// brought (where the toolkit takes it from when a window asks to be
// activated), and is unset afterwards.
class InstanceRaiseServer : public QObject {
    Q_OBJECT
public:
    InstanceRaiseServer(const QString& path, std::function<void()> raise,
                        QObject* parent = nullptr);
    bool listening() const { return server_.isListening(); }

private:
    void answer();

    QLocalServer server_;
    std::function<void()> raise_;
};

// Asks the instance listening at path to come to the front, passing this
// process's XDG_ACTIVATION_TOKEN when it has one. Each step (connecting,
// sending, the answer) waits at most timeoutMs; false when nobody listens or
// the answer did not come in time, and nothing else happens.
bool askRunningInstanceToRaise(const QString& path, int timeoutMs);
// The same with the token given; one that is not a token's shape (empty,
// longer than kMaxActivationToken, or with other than printable ASCII
// without blanks) is not passed.
bool askRunningInstanceToRaise(const QString& path, int timeoutMs, const QByteArray& token);

inline constexpr int kMaxActivationToken = 512;
bool isActivationToken(const QByteArray& token);

} // namespace kv
