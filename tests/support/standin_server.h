#pragma once
#include <string>

namespace kv::test {

// Starts tests/standin/standin.py on a free loopback port for the life of the
// object and talks to its control interface. Qt-free, so both GoogleTest and
// QtTest binaries can use it. On Windows the stand-in is ctest's (see
// standin_launch.h): each object talks to the same one.
class StandinServer {
public:
    StandinServer();
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;

    struct Reply {
        long status = 0; // 0: no answer
        std::string body;
    };
    Reply get(const std::string& path) const;
    Reply post(const std::string& path, const std::string& body) const;

    void reset() const;
    void setSwitch(const std::string& name, const std::string& value) const;
    // Serves the bytes at GET path from now on.
    void putFile(const std::string& path, const std::string& bytes,
                 const std::string& contentType = "application/octet-stream") const;
    // Of the last request to path: a header ("" when absent) and the body.
    std::string lastHeader(const std::string& path, const std::string& name) const;
    std::string lastBody(const std::string& path) const;
    int requestCount(const std::string& path) const;
    // Every recorded request, as the JSON text of /_standin/requests.
    std::string requestsJson() const;

    static std::string scriptPath();

private:
    int pid_ = -1;
    int port_ = 0;
};

std::string urlEncode(const std::string& text);

} // namespace kv::test
