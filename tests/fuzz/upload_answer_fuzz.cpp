// The server's answer as read back from a record's frame: whatever a page or an
// error page holds.
#include <cstdlib>

#include "tests/fuzz/fuzz_input.h"

#include "client/upload/upload_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const auto answer = kv::parseUploadAnswer(source);
    if (!answer)
        return 0;
    // What the tick relies on: the key is the frame name past "zxiframe", and
    // the message is a piece of the source, never more.
    if (answer->frameName.size() > 8)
        KV_FUZZ_REQUIRE(answer->key == answer->frameName.substr(8));
    KV_FUZZ_REQUIRE(source.find(answer->status) != std::string_view::npos);
    KV_FUZZ_REQUIRE(source.find(answer->message) != std::string_view::npos);
    return 0;
}
