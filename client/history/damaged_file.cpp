/*
 * Picks a name for setting a damaged file aside: the path plus ".damaged-" and a local timestamp,
 * numbered from "-2" while that name or its "-wal" or "-shm" companion exists.
 */
#include "client/history/damaged_file.h"

namespace kv::history {

std::string freeDamagedName(const std::string& path, const std::tm& local,
                            const std::function<bool(const std::string&)>& exists) {
    char time[32];
    std::strftime(time, sizeof time, "%Y%m%d-%H%M%S", &local);
    const std::string stem = path + ".damaged-" + time;
    std::string name = stem;
    for (int n = 2; exists(name) || exists(name + "-wal") || exists(name + "-shm"); ++n)
        name = stem + "-" + std::to_string(n);
    return name;
}

} // namespace kv::history
