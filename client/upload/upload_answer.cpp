/*
 * Parses the text of a record's frame into an UploadAnswer. The source is split at "|" into
 * exactly three pieces. The status comes from the first piece, the message from the second and the
 * frame name and key from the third. A status that is not a whole number rejects the whole source,
 * so any other document yields nothing.
 */
#include "client/upload/upload_answer.h"

#include "common/text/split_text.h"

#include <algorithm>

namespace kv {

namespace {

bool isWholeNumber(std::string_view text) {
    if (text.starts_with('-'))
        text.remove_prefix(1);
    // A lone "-" or an empty text is no number.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The message ends at an escaped ampersand ("&amp"), keeping the "&"; a word
// that merely contains "amp" stays whole.
std::string messageOf(const std::string& piece) {
    const std::size_t escaped = piece.find("&amp");
    return escaped == std::string::npos ? piece : piece.substr(0, escaped + 1);
}

} // namespace

std::optional<UploadAnswer> parseUploadAnswer(std::string_view source) {
    const auto pieces = splitText(source, "|");
    if (pieces.size() != 3)
        return std::nullopt;
    UploadAnswer answer;
    const std::string& first = pieces[0];
    // For a first piece such as `<body>"-1`, the status starts two characters past the first `>"`
    // and is "-1".
    const std::size_t marker = first.find(">\"");
    if (marker != std::string::npos)
        answer.status = first.substr(marker + 2);
    else
        answer.status = first.empty() ? std::string() : first.substr(1);
    if (!isWholeNumber(answer.status))
        return std::nullopt;
    answer.message = messageOf(pieces[1]);
    const std::size_t quote = pieces[2].find('"');
    answer.frameName = quote == std::string::npos ? std::string() : pieces[2].substr(0, quote);
    // A frame name of eight characters or fewer gives an empty key, which finds no record.
    answer.key = answer.frameName.size() > 8 ? answer.frameName.substr(8) : std::string();
    return answer;
}

} // namespace kv
