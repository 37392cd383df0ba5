#pragma once
#include <stdexcept>
#include <string>

namespace kv::settings {

// A write that did not reach the disk. The text names the path exactly as the
// caller passed it, so the user sees "Unable to write to ./setting.ini".
class SettingsWriteError : public std::runtime_error {
public:
    explicit SettingsWriteError(const std::string& path)
        : std::runtime_error("Unable to write to " + path), path_(path) {}
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

// A name or value that the file format cannot hold (a line break would start a
// new line, a key beginning with "[" or ";" would read back as a section or a
// comment). Raised before the file is touched.
class SettingsFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

} // namespace kv::settings
