// A run of the installation step that is stopped part-way, for the tests:
//   kv_interrupted_install FOLDER STEP
// installs FOLDER/update.zip over FOLDER and stops itself (nothing tidied up) at the STEP-th call
// of the pump, which comes where the window would handle its events: after each entry written into
// the staging folder and after each file put in place. STEP 0 never stops. A run that ends prints
// "steps=N" (the number of pump calls) and the outcome.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/unit/updater/child_process.h"
#include "updater/core/installation.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER STEP\n", argv[0]);
        return 2;
    }
    const unsigned long stop = std::strtoul(argv[2], nullptr, 10);
    unsigned long calls = 0;
    const kv::updater::UnzipResult r = kv::updater::installPackage(argv[1], {}, [&] {
        if (++calls == stop)
            kv::test::stopThisProcess();
    });
    std::printf("steps=%lu ok=%d %s\n", calls, r.ok ? 1 : 0, r.error.c_str());
    return r.ok ? 0 : 1;
}
