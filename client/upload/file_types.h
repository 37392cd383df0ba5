#pragma once
#include <string_view>

namespace kv {

// The types that go to the server, each as "*" + extension + ";".
inline constexpr std::string_view kUploadFileTypes =
    "*.doc;*.docx;*.htm;*.mht;*.html;*.pdf;*.shtml;*.txt;*.xls;*.xlsx;";

// True when the file is not of an upload type: its lower-cased extension (from
// the last "." after the last "\", ":" or "/") is not in the list exactly.
bool isNotNeedUpdate(std::u16string_view path);

} // namespace kv
