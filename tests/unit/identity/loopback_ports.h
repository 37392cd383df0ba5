#pragma once
#include <cstdint>

namespace kv::test {

// A loopback port on which nothing listens: one the system handed out and
// took back. Throws std::runtime_error when no socket can be had.
int closedLoopbackPort();

// A loopback listener whose accept queue is full: further connection attempts
// get no answer at all, as from a host that is down. Built on a backlog of 0,
// which Linux and Wine take as room for one connection, filled at once by a
// connection of its own; Windows itself may answer a full queue with a refusal
// instead (not checked here). Throws std::runtime_error when a step fails.
class FullListener {
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    int port() const { return port_; }

private:
    // Socket handles as the system gives them; -1: none.
    std::intptr_t listener_ = -1;
    std::intptr_t filler_ = -1;
    int port_ = 0;
};

} // namespace kv::test
