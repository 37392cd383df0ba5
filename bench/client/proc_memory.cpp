/*
 * Reads Linux /proc to report a process's status fields in kB, reset its peak resident size, and
 * list its descendants with a type label. descendants builds a parent-to-child map from every
 * process's stat file, then walks it from the root with a stack. Each child is labelled from its
 * command line.
 */
#include "bench/client/proc_memory.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>

namespace kv::bench {

namespace {

std::string procPath(pid_t pid, const char* name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

// The parent id from /proc/PID/stat; the command name may hold blanks and
// parentheses, so the fields are read after its last ")".
pid_t parentOf(pid_t pid) {
    std::ifstream in(procPath(pid, "stat"));
    std::string line;
    if (!std::getline(in, line))
        return -1;
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

// cmdline holds NUL-separated arguments; a "--type=" argument wins, otherwise the first argument's
// basename is used. For example, "/x/chrome\0--type=renderer\0" gives "renderer". An unreadable
// file gives an empty string.
std::string typeOf(pid_t pid) {
    std::ifstream in(procPath(pid, "cmdline"), std::ios::binary);
    std::string arg, name;
    while (std::getline(in, arg, '\0')) {
        if (name.empty())
            name = arg.substr(arg.rfind('/') + 1);
        if (arg.rfind("--type=", 0) == 0)
            return arg.substr(7);
    }
    return name;
}

} // namespace

// strtol skips the spaces after the colon and stops at " kB", so "VmRSS:   123456 kB" gives
// 123456.
long statusKb(pid_t pid, const char* field) {
    std::ifstream in(procPath(pid, "status"));
    const std::string wanted = std::string(field) + ":";
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(wanted, 0) == 0)
            return std::strtol(line.c_str() + wanted.size(), nullptr, 10);
    return -1;
}

bool resetPeak(pid_t pid) {
    std::ofstream out(procPath(pid, "clear_refs"));
    out << "5";
    out.flush();
    return bool(out);
}

std::vector<ChildProcess> descendants(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            // Only entries named entirely by digits are processes. A process that exits before its
            // stat is read is filed under parent -1.
            if (pid > 0 && *end == '\0')
                children.emplace(parentOf(pid_t(pid)), pid_t(pid));
        }
        closedir(dir);
    }
    std::vector<ChildProcess> result;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t parent = todo.back();
        todo.pop_back();
        // The multimap can hold many children per parent, and equal_range yields all of them.
        auto [from, to] = children.equal_range(parent);
        for (auto it = from; it != to; ++it) {
            std::string type = typeOf(it->second);
            // The engine's zygote forks the renderers, which keep its command line.
            if (type == "zygote" && typeOf(parent) == "zygote")
                type = "renderer";
            else if (type.rfind("python", 0) == 0)
                type = "stand-in";
            result.push_back({it->second, type});
            todo.push_back(it->second);
        }
    }
    return result;
}

} // namespace kv::bench
