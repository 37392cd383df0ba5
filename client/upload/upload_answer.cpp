#include "client/upload/upload_answer.h"

#include "common/text/split_text.h"

namespace kv {

std::optional<UploadAnswer> parseUploadAnswer(std::string_view source) {
    const auto pieces = splitText(source, "|");
    if (pieces.size() != 3)
        return std::nullopt;
    UploadAnswer answer;
    const std::string& first = pieces[0];
    const std::size_t marker = first.find(">\"");
    if (marker != std::string::npos)
        answer.status = first.substr(marker + 2);
    else
        answer.status = first.empty() ? std::string() : first.substr(1);
    answer.message = pieces[1].substr(0, pieces[1].find("amp"));
    const std::size_t quote = pieces[2].find('"');
    answer.frameName = quote == std::string::npos ? std::string() : pieces[2].substr(0, quote);
    answer.key = answer.frameName.size() > 8 ? answer.frameName.substr(8) : std::string();
    return answer;
}

} // namespace kv
