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

// Nothing unless the source splits into exactly three pieces at "|" and the
// status is a whole number ("-" at most once in front, then digits): an error
// page or any other document that happens to hold two "|" is no answer.
std::optional<UploadAnswer> parseUploadAnswer(std::string_view ansiSource);

} // namespace kv
