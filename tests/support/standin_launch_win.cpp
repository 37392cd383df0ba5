#include "tests/support/standin_launch.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <windows.h>

namespace kv::test {

namespace {

// The port file's name as ctest gives it. Under Wine that is the build
// machine's path: Wine's own conversion gives its Windows name, whatever the
// current drive. On Windows the name is used as it is.
std::filesystem::path portFilePath(const std::string& name) {
    using ToDos = WCHAR*(CDECL*)(const char*);
    const auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (toDos && !name.empty() && name.front() == '/') {
        if (WCHAR* dos = toDos(name.c_str())) {
            const std::filesystem::path path(dos);
            HeapFree(GetProcessHeap(), 0, dos);
            return path;
        }
    }
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

} // namespace

StandinProcess startStandin(const std::string&) {
    const char* name = std::getenv("KELVARA_STANDIN_PORT_FILE");
    if (!name || !*name)
        throw std::runtime_error("standin: KELVARA_STANDIN_PORT_FILE is not set (on Windows, ctest "
                                 "starts the stand-in: kelvara_standin_fixture)");
    const std::filesystem::path path = portFilePath(name);
    StandinProcess process;
    // ctest has waited for the port before it started the test; the wait here
    // covers a stand-in started by hand.
    for (int i = 0; i < 200 && process.port == 0; ++i) {
        std::ifstream in(path, std::ios::binary);
        if (!(in >> process.port))
            process.port = 0;
        if (process.port == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (process.port == 0)
        throw std::runtime_error(std::string("standin: no port in ") + name);
    return process;
}

// The stand-in belongs to ctest, which stops it after the test.
void stopStandin(const StandinProcess&) {}

} // namespace kv::test
