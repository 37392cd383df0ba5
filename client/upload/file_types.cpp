#include "client/upload/file_types.h"

#include "common/text/ansi.h"

#include <string>

namespace kv {

bool isNotNeedUpdate(std::u16string_view path) {
    std::string text = wideToAnsi(path);
    // Only ASCII letters change case: lead and trail bytes of multi-byte
    // characters must stay as they are.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    const std::size_t separator = text.find_last_of("\\:/");
    const std::size_t dot = text.rfind('.');
    std::string extension;
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
        extension = text.substr(dot);
    return kUploadFileTypes.find("*" + extension + ";") == std::string_view::npos;
}

} // namespace kv
