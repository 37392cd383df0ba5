/*
 * Runs programs in child processes on Windows behind the same Program interface: a bare name is
 * resolved beside the test, arguments are quoted into one command line, and standard output goes
 * to an inherited pipe. stop and stopThisProcess end with code 137, which finish reads back to
 * tell a stop from an exit.
 */
#include "tests/support/child_process.h"

#include <stdexcept>
#include <windows.h>

namespace kv::test {

namespace {

// The exit code of a process ended with TerminateProcess here, as a shell
// reports a process killed with signal 9.
constexpr UINT kStoppedCode = 137;

HANDLE handleOf(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

std::string besideThisProgram(const std::string& name) {
    // A name holding any slash or backslash is used as given; only a bare name gets this program's
    // folder.
    if (name.find_first_of("\\/") != std::string::npos)
        return name;
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string folder(self, n);
    // Keeps everything up to the last separator, so "C:\t\test.exe" gives "C:\t\".
    folder.erase(folder.find_last_of("\\/") + 1);
    return folder + name;
}

// One argument as the C runtime splits a command line.
std::string quoted(const std::string& argument) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    // Backslashes are only counted until the next character decides them: before a quote they are
    // doubled and one more escapes the quote, so a\"b becomes "a\\\"b"; elsewhere they stay
    // single.
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

} // namespace

void stopThisProcess() {
    TerminateProcess(GetCurrentProcess(), kStoppedCode);
    ExitProcess(kStoppedCode);
}

Program::Program(const std::string& program, const std::vector<std::string>& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        throw std::runtime_error("pipe");
    // The read end is kept out of the child, so the child holds only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const std::string path = besideThisProgram(program);
    std::string commandLine = quoted(path);
    for (const std::string& a : arguments)
        commandLine += " " + quoted(a);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &info);
    // With the parent's copy closed, the child is the only writer, and ReadFile in finish stops
    // once it exits.
    CloseHandle(writeEnd);
    out_ = reinterpret_cast<std::intptr_t>(readEnd);
    if (!started)
        throw std::runtime_error("cannot start " + path);
    CloseHandle(info.hThread);
    process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
}

Program::~Program() {
    if (process_ != -1)
        finish();
}

void Program::stop() {
    TerminateProcess(handleOf(process_), kStoppedCode);
}

Ending Program::finish(std::string* output) {
    std::string text;
    char buffer[4096];
    for (DWORD n = 0; ReadFile(handleOf(out_), buffer, sizeof buffer, &n, nullptr) && n > 0;)
        text.append(buffer, n);
    CloseHandle(handleOf(out_));
    out_ = -1;
    WaitForSingleObject(handleOf(process_), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(handleOf(process_), &code);
    CloseHandle(handleOf(process_));
    process_ = -1;
    if (output)
        *output = text;
    Ending ending;
    // A program that exits with 137 by itself also counts as stopped.
    ending.stopped = code == kStoppedCode;
    ending.code = static_cast<int>(code);
    return ending;
}

} // namespace kv::test
