// The update document from the update host: any bytes the network delivers.
#include <cstdlib>

#include "tests/fuzz/fuzz_input.h"
#include "updater/core/update_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::fuzz::Input input(data, size);
    kv::FileVersion client{input.word(), input.word(), input.word(), input.word()};
    const std::string xml = input.remainder();
    const kv::updater::CheckResult result = kv::updater::walkUpdateDocument(xml, client);
    // Only a found update carries a package and names to remove.
    if (result.outcome != kv::updater::usUpdateFound)
        KV_FUZZ_REQUIRE(result.downloadUrl.empty() && result.removeList.empty());
    return 0;
}
