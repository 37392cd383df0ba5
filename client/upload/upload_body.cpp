/*
 * Builds the multipart/form-data upload body and the address it is posted to. buildRequest writes
 * the "key" field and the file part with the fixed boundary, reading the file straight into the
 * body. Only when the file's bytes hold that boundary's delimiter does it pick a random boundary
 * absent from the content and the part head, then rebuild the body around the same content.
 * Request keeps the file's offset and size, so the caller can hash exactly the bytes sent.
 * fileNameText escapes the path for the filename parameter.
 */
#include "client/upload/upload_body.h"

#include "client/upload/regular_file.h"

#include <filesystem>
#include <random>
#include <stdexcept>

namespace kv {

namespace {

const std::string kCrLf = "\r\n";

// With boundary "X", the closing form is "\r\nX--\r\n" preceded by "--", that is "\r\n--X--\r\n".
// Either form is the boundary plus 6 or 8 bytes.
std::string delimiter(std::string_view boundary, bool last) {
    return kCrLf + "--" + std::string(boundary) + (last ? "--" : "") + kCrLf;
}

// The UTF-16 path is converted to UTF-8 through std::filesystem::path.
std::string utf8(std::u16string_view wide) {
    const std::u8string text = std::filesystem::path(wide).u8string();
    return std::string(text.begin(), text.end());
}

// The head has no opening delimiter line of its own: it follows the previous part's delimiter,
// which ends in CR LF.
std::string filePartHead(std::u16string_view filePath) {
    return "Content-Disposition: form-data; name=\"files\"; filename=" +
           TZxUploadFile::fileNameText(filePath) + kCrLf + kCrLf;
}

// Whether the delimiter of boundary would appear inside the content: after the
// CR LF that ends the part's headers, or after one inside the content.
bool holdsDelimiter(std::string_view content, std::string_view boundary) {
    const std::string dashes = "--" + std::string(boundary);
    return content.starts_with(dashes) || content.find(kCrLf + dashes) != std::string_view::npos;
}

// A boundary in the engines' own style that occurs nowhere in the texts.
std::string freshBoundary(std::string_view content, std::string_view name) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    // sizeof counts the terminating NUL, so the index runs from 0 to 61 over the 62 letters and
    // digits.
    std::uniform_int_distribution<int> pick(0, sizeof(kLetters) - 2);
    for (;;) {
        // Each try starts with kBoundary and "FormBoundary", then appends 16 random characters.
        // The loop repeats until neither text contains the result.
        std::string boundary = std::string(TZxUploadFile::kBoundary) + "FormBoundary";
        for (int i = 0; i < 16; ++i)
            boundary += kLetters[pick(source)];
        if (content.find(boundary) == std::string_view::npos &&
            name.find(boundary) == std::string_view::npos)
            return boundary;
    }
}

} // namespace

std::string TZxUploadFile::fileNameText(std::u16string_view filePath) {
    std::string text;
    for (char c : utf8(filePath)) {
        switch (c) {
        case '\r':
            text += "%0D";
            break;
        case '\n':
            text += "%0A";
            break;
        case '"':
            text += "%22";
            break;
        case ';':
            text += "%3B";
            break;
        default:
            text += c;
        }
    }
    return text;
}

std::string TZxUploadFile::buildFieldPart(std::string_view name, std::string_view value, bool last,
                                          std::string_view boundary) {
    // Only the first part opens with a bare "--boundary" line. Later parts start right after the
    // previous delimiter.
    std::string part = "--" + std::string(boundary) + kCrLf;
    part += "Content-Disposition: form-data; name=\"" + std::string(name) + "\"" + kCrLf;
    part += kCrLf;
    part += value;
    // This delimiter both ends the value and opens the next part's headers, or closes the body
    // when last.
    part += delimiter(boundary, last);
    return part;
}

std::string TZxUploadFile::buildFilePart(std::u16string_view filePath, bool last,
                                         std::string_view boundary) {
    std::string part = filePartHead(filePath);
    const std::string closing = delimiter(boundary, last);
    appendRegularFile(part, filePath, closing.size());
    part += closing;
    return part;
}

TZxUploadFile::Request TZxUploadFile::buildRequest(std::string_view frameName,
                                                   std::u16string_view filePath) {
    // The file is read straight into the body with the usual boundary: a
    // resume may be large, and the other boundary is for the rare file that
    // holds the usual one's delimiter.
    std::string body = buildFieldPart("key", frameName, false);
    const std::string head = filePartHead(filePath);
    body += head;
    const std::size_t contentStart = body.size();
    const std::string closing = delimiter(kBoundary, true);
    appendRegularFile(body, filePath, closing.size());
    // The content is a view into body, so body must stay unchanged until that content has been
    // copied into rebuilt.
    const std::string_view content = std::string_view(body).substr(contentStart);
    const std::size_t contentSize = content.size();
    // In the common case the body gets its closing delimiter in place, and the file is never
    // copied.
    if (!holdsDelimiter(content, kBoundary)) {
        body += closing;
        return {contentType(), std::move(body), contentStart, contentSize};
    }
    const std::string boundary = freshBoundary(content, head);
    std::string rebuilt = buildFieldPart("key", frameName, false, boundary);
    // The closing delimiter is the boundary plus 8 bytes (CR LF, two pairs of dashes, CR LF),
    // hence the 8.
    rebuilt.reserve(rebuilt.size() + head.size() + content.size() + boundary.size() + 8);
    rebuilt += head;
    const std::size_t rebuiltStart = rebuilt.size();
    rebuilt += content;
    rebuilt += delimiter(boundary, true);
    // The file keeps its size but lies at a new offset, since the boundary in the field part
    // changed length.
    return {contentType(boundary), std::move(rebuilt), rebuiltStart, contentSize};
}

std::string TZxUploadFile::uploadAddress(std::string_view url) {
    const std::size_t scheme = url.find("://");
    // A URL that begins with "://" has no scheme.
    if (scheme == std::string_view::npos || scheme == 0)
        return {};
    const std::size_t hostStart = scheme + 3;
    // With no "/", "?" or "#" after the host, npos keeps the whole URL as the origin.
    const std::size_t hostEnd = url.find_first_of("/?#", hostStart);
    const std::string_view origin = url.substr(0, hostEnd);
    if (origin.size() == hostStart)
        return {};
    return std::string(origin) + "/resume/uploadsave2";
}

} // namespace kv
