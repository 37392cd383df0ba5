#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace kv::bench {

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"); -1 when unreadable.
long statusKb(pid_t pid, const char* field);
// Resets the peak resident size (VmHWM) of the process to its current size by
// writing "5" to /proc/PID/clear_refs (Linux 4.0 and later). False on failure.
bool resetPeak(pid_t pid);

struct ChildProcess {
    pid_t pid;
    std::string type; // the engine's --type= (renderer, zygote, utility ...), else the name
};
// Every descendant of the process, found through the parent ids in /proc.
std::vector<ChildProcess> descendants(pid_t root);

} // namespace kv::bench
