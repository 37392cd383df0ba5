/*
 * POSIX side of the loopback helpers. Sockets are bound to port 0 of the loopback address, so the
 * system picks a free port, which getsockname then reads back. closedLoopbackPort closes its
 * socket at once, leaving a port with no listener. FullListener keeps a listener with a backlog of
 * 0, plus one connection of its own that is never accepted.
 */
#include "tests/unit/identity/loopback_ports.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kv::test {

namespace {

[[noreturn]] void fail(const char* step) {
    throw std::runtime_error(std::string("loopback port: ") + step + ": " + std::strerror(errno));
}

sockaddr_in loopbackAddress() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A stream socket bound to a port of the system's choice; the address gets the port.
int boundSocket(sockaddr_in& address) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        fail("socket");
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // close may overwrite errno, so the bind error is saved and put back for fail to report.
        const int error = errno;
        close(fd);
        errno = error;
        fail("bind");
    }
    return fd;
}

} // namespace

int closedLoopbackPort() {
    sockaddr_in address = loopbackAddress();
    close(boundSocket(address));
    return ntohs(address.sin_port);
}

FullListener::FullListener() {
    sockaddr_in address = loopbackAddress();
    const int listener = boundSocket(address);
    port_ = ntohs(address.sin_port);
    if (listen(listener, 0) != 0) {
        close(listener);
        fail("listen");
    }
    const int filler = socket(AF_INET, SOCK_STREAM, 0);
    if (filler < 0 || connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        if (filler >= 0)
            close(filler);
        close(listener);
        errno = error;
        fail("connect");
    }
    // Members are set only after every step has passed. A throw from the constructor skips the
    // destructor, so the failure paths close the local sockets themselves.
    listener_ = listener;
    filler_ = filler;
}

FullListener::~FullListener() {
    close(static_cast<int>(filler_));
    close(static_cast<int>(listener_));
}

} // namespace kv::test
