// Stands in for the client in the updater's tests: carries the version record
// of client 2.0.0.0 and, at each start, appends its arguments (joined by "|")
// as one line to "started.txt" beside itself.
#include <climits>
#include <fstream>
#include <string>
#include <unistd.h>

#include "common/platform/file_version.h"

KV_EMBED_FILE_VERSION(2, 0, 0, 0);

int main(int argc, char** argv) {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    std::string folder(self, static_cast<std::size_t>(n));
    folder.erase(folder.rfind('/') + 1);
    std::string line;
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? "|" : "") + std::string(argv[i]);
    std::ofstream(folder + "started.txt", std::ios::app) << line << "\n";
    return 0;
}
