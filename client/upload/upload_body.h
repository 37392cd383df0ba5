#pragma once
#include <string>
#include <string_view>

namespace kv {

// Builds the multipart upload request, byte for byte as the server expects it.
class TZxUploadFile {
public:
    static constexpr std::string_view kBoundary = "----WebKit";
    static std::string contentType(std::string_view boundary = kBoundary) {
        return "multipart/form-data; boundary=" + std::string(boundary);
    }

    // One form field; `last` chooses the closing delimiter.
    static std::string buildFieldPart(std::string_view name, std::string_view value, bool last,
                                      std::string_view boundary = kBoundary);
    // The file part: the UTF-8 full path as file name (unquoted, no content-type
    // line, see fileNameText), then the whole file. Throws std::runtime_error
    // when the path is not a regular file (a folder, a device, a pipe) or cannot
    // be opened or read; it never waits for a writer.
    static std::string buildFilePart(std::u16string_view filePath, bool last,
                                     std::string_view boundary = kBoundary);

    struct Request {
        std::string contentType;
        std::string body;
        // Where the file's bytes lie in the body.
        std::size_t fileOffset = 0;
        std::size_t fileSize = 0;
        std::string_view fileContent() const {
            return std::string_view(body).substr(fileOffset, fileSize);
        }
    };
    // The whole body: the "key" field with the frame name, then the file. The
    // boundary is kBoundary unless the file holds its delimiter; then it is one
    // that occurs nowhere in the file or its name. Throws as buildFilePart.
    static Request buildRequest(std::string_view frameName, std::u16string_view filePath);
    static std::string buildBody(std::string_view frameName, std::u16string_view filePath) {
        return buildRequest(frameName, filePath).body;
    }

    // The path as it stands after "filename=": UTF-8, with the bytes that would
    // end the header line or start another parameter (CR, LF, quotation mark,
    // semicolon) written as %0D, %0A, %22 and %3B.
    static std::string fileNameText(std::u16string_view filePath);

    // "resume/uploadsave2" at the root of the server page's own scheme, host and
    // port. Empty when the address has no scheme and host.
    static std::string uploadAddress(std::string_view mainFrameUrl);
};

} // namespace kv
