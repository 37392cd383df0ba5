#pragma once
#include <string>
#include <utility>

namespace kv::updater {

// Why an installation stopped. Its text is shown to the user as it is, so it
// names the entry or path concerned.
struct InstallFailure {
    std::string text;
};

// An open file descriptor, closed with its owner.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
};

// The text of an errno value.
std::string systemText(int error);

} // namespace kv::updater
