#pragma once
#include <string>
#include <string_view>

namespace kv {

// Builds the multipart upload request, byte for byte as the server expects it.
class TZxUploadFile {
public:
    static constexpr std::string_view kBoundary = "----WebKit";
    static std::string contentType() { return "multipart/form-data; boundary=" + std::string(kBoundary); }

    // One form field; `last` chooses the closing delimiter.
    static std::string buildFieldPart(std::string_view name, std::string_view value, bool last);
    // The file part: the UTF-8 full path as file name (unquoted, no content-type
    // line), then the whole file. Throws std::runtime_error when the file cannot
    // be opened or read.
    static std::string buildFilePart(std::u16string_view filePath, bool last);
    // The whole body: the "key" field with the frame name, then the file.
    static std::string buildBody(std::string_view frameName, std::u16string_view filePath);

    // "resume/uploadsave2" at the root of the server page's own scheme, host and
    // port. Empty when the address has no scheme and host.
    static std::string uploadAddress(std::string_view mainFrameUrl);
};

} // namespace kv
