/*
 * Winsock side of the loopback helpers, taking the same steps as the POSIX one. It binds to a
 * system-chosen loopback port and reads the port back. It then either closes the socket at once,
 * or listens with a backlog of 0 and fills the queue with one unaccepted connection. Winsock is
 * started once per process before the first socket. Each error code is taken from WSAGetLastError
 * before any cleanup call can replace it.
 */
#include "tests/unit/identity/loopback_ports.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <winsock2.h>

namespace kv::test {

namespace {

[[noreturn]] void fail(const char* step, int error) {
    throw std::runtime_error(std::string("loopback port: ") + step + ": Winsock error " +
                             std::to_string(error));
}

// Winsock needs starting once per process; libcurl does it too, but these
// helpers may run before it has.
void startWinsock() {
    static std::once_flag once;
    // If WSAStartup fails, the lambda throws and call_once leaves the flag unset, so the next
    // helper call tries again.
    std::call_once(once, [] {
        WSADATA data;
        // MAKEWORD(2, 2) asks for Winsock version 2.2.
        if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0)
            fail("WSAStartup", error);
    });
}

sockaddr_in loopbackAddress() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A stream socket bound to a port of the system's choice; the address gets the port.
SOCKET boundSocket(sockaddr_in& address) {
    startWinsock();
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        fail("socket", WSAGetLastError());
    // Winsock's getsockname takes an int length rather than socklen_t.
    int length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = WSAGetLastError();
        closesocket(s);
        fail("bind", error);
    }
    return s;
}

} // namespace

int closedLoopbackPort() {
    sockaddr_in address = loopbackAddress();
    closesocket(boundSocket(address));
    return ntohs(address.sin_port);
}

FullListener::FullListener() {
    sockaddr_in address = loopbackAddress();
    const SOCKET listener = boundSocket(address);
    port_ = ntohs(address.sin_port);
    if (listen(listener, 0) != 0) {
        const int error = WSAGetLastError();
        closesocket(listener);
        fail("listen", error);
    }
    const SOCKET filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (filler == INVALID_SOCKET ||
        connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = WSAGetLastError();
        if (filler != INVALID_SOCKET)
            closesocket(filler);
        closesocket(listener);
        fail("connect", error);
    }
    // SOCKET is kept as intptr_t, the type the shared header uses for both platforms; the
    // destructor casts it back.
    listener_ = static_cast<std::intptr_t>(listener);
    filler_ = static_cast<std::intptr_t>(filler);
}

FullListener::~FullListener() {
    // The filler is closed before the listener, undoing the constructor in reverse order.
    closesocket(static_cast<SOCKET>(filler_));
    closesocket(static_cast<SOCKET>(listener_));
}

} // namespace kv::test
