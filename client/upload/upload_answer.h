#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// The server's answer as read from the record's frame: "status|message|frame"
// inside the engine's document markup.
struct UploadAnswer {
    std::string status;
    std::string message;
    std::string frameName;
    std::string key;
    bool failed() const { return status == "-1" || status == "0"; }
};

// Nothing unless the source splits into exactly three pieces at "|".
std::optional<UploadAnswer> parseUploadAnswer(std::string_view ansiSource);

} // namespace kv
