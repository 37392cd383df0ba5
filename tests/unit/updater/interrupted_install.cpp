// A run of the installation step that is stopped part-way, for the tests:
//   kv_interrupted_install FOLDER STEP [REMOVALS]
// installs FOLDER/update.zip over FOLDER, removing the comma-separated REMOVALS, and stops itself
// (nothing tidied up) at the STEP-th call of the pump, which comes where the window would handle
// its events: after each entry written into the staging folder, after each file put in place,
// after each listed name removed, the package file last, and once the installation counts as
// done. STEP 0 never stops. A run that ends prints "steps=N" (the number of pump calls) and the
// outcome.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "updater/core/installation.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER STEP [REMOVALS]\n", argv[0]);
        return 2;
    }
    const unsigned long stop = std::strtoul(argv[2], nullptr, 10);
    std::vector<std::string> removals;
    if (argc == 4) {
        const std::string list = argv[3];
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t comma = std::min(list.find(',', start), list.size());
            removals.push_back(list.substr(start, comma - start));
            start = comma + 1;
        }
    }
    unsigned long calls = 0;
    const kv::updater::InstallResult r =
        kv::updater::installPackage(argv[1], removals, {}, [&] {
            if (++calls == stop)
                kv::test::stopThisProcess();
        });
    std::printf("steps=%lu ok=%d %s\n", calls, r.ok() ? 1 : 0, r.error.c_str());
    return r.ok() ? 0 : 1;
}
