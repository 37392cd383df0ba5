#include "client/upload/upload_body.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kv {

namespace {

const std::string kCrLf = "\r\n";

std::string delimiter(bool last) {
    return kCrLf + "--" + std::string(TZxUploadFile::kBoundary) + (last ? "--" : "") + kCrLf;
}

std::string utf8(std::u16string_view wide) {
    const std::u8string text = std::filesystem::path(wide).u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

std::string TZxUploadFile::buildFieldPart(std::string_view name, std::string_view value, bool last) {
    std::string part = "--" + std::string(kBoundary) + kCrLf;
    part += "Content-Disposition: form-data; name=\"" + std::string(name) + "\"" + kCrLf;
    part += kCrLf;
    part += value;
    part += delimiter(last);
    return part;
}

namespace {

// Appends the file part to out, growing it once: a resume may be large.
void appendFilePart(std::string& out, std::u16string_view filePath, bool last) {
    const std::filesystem::path path(filePath);
    std::ifstream in(path, std::ios::binary);
    if (filePath.empty() || !in || std::filesystem::is_directory(path))
        throw std::runtime_error("cannot open " + utf8(filePath));
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0)
        throw std::runtime_error("cannot read " + utf8(filePath));
    const std::string head = "Content-Disposition: form-data; name=\"files\"; filename=" +
                             utf8(filePath) + kCrLf + kCrLf;
    const std::string closing = delimiter(last);
    out.reserve(out.size() + head.size() + static_cast<std::size_t>(size) + closing.size());
    out += head;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(size));
    in.read(out.data() + at, size);
    if (in.gcount() != size)
        throw std::runtime_error("cannot read " + utf8(filePath));
    out += closing;
}

} // namespace

std::string TZxUploadFile::buildFilePart(std::u16string_view filePath, bool last) {
    std::string part;
    appendFilePart(part, filePath, last);
    return part;
}

std::string TZxUploadFile::buildBody(std::string_view frameName, std::u16string_view filePath) {
    std::string body = buildFieldPart("key", frameName, false);
    appendFilePart(body, filePath, true);
    return body;
}

std::string TZxUploadFile::uploadAddress(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos || scheme == 0)
        return {};
    const std::size_t hostStart = scheme + 3;
    const std::size_t hostEnd = url.find_first_of("/?#", hostStart);
    const std::string_view origin = url.substr(0, hostEnd);
    if (origin.size() == hostStart)
        return {};
    return std::string(origin) + "/resume/uploadsave2";
}

} // namespace kv
