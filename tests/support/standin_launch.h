#pragma once
#include <string>

namespace kv::test {

// The stand-in server's process behind one StandinServer.
struct StandinProcess {
    int pid = -1; // -1: not this program's to stop
    int port = 0;
};

// POSIX: starts script (Python 3) on a free loopback port and waits for its
// port. Windows: the test program runs under Wine, which cannot start the
// stand-in, so ctest starts one beside the program (tests/support/CMakeLists.txt)
// and this reads its port from the file named by KELVARA_STANDIN_PORT_FILE.
// Throws std::runtime_error when no stand-in answers.
StandinProcess startStandin(const std::string& script);
void stopStandin(const StandinProcess& process);

} // namespace kv::test
