#pragma once
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace kv {

// A second start brings the running instance to the front: the instance that
// holds the single-instance lock listens on a local socket beside the lock
// file, and a second one asks it there before it ends. Nothing else passes.

// The socket's path for a lock file: its ".lock" ending becomes ".raise".
QString raiseSocketPath(const std::string& lockPath);

// Listens while it lives. A socket file left by an instance that ended
// without removing it is replaced; only the holder of the lock may do that,
// so only it creates this. raise runs on the user-interface thread for every
// request.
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

// Asks the instance listening at path to come to the front. Each step
// (connecting, sending, the answer) waits at most timeoutMs; false when
// nobody listens or the answer did not come in time, and nothing else happens.
bool askRunningInstanceToRaise(const QString& path, int timeoutMs);

} // namespace kv
