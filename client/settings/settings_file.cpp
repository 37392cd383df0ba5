#include "client/settings/settings_file.h"

#include "client/settings/atomic_file.h"
#include "client/settings/ini_document.h"
#include "common/text/ansi_chars.h"

namespace kv::settings {

bool sameName(std::string_view a, std::string_view b) {
    return kv::ansiSameIgnoringCase(a, b);
}

std::string readValue(const std::string& path, std::string_view section, std::string_view key,
                      std::string_view defaultValue) {
    const FileContent file = readWholeFile(path);
    if (file.status != FileContent::Status::Read)
        return std::string(defaultValue);
    auto value = IniDocument(file.bytes).value(section, key);
    if (!value)
        return std::string(defaultValue);
    if (value->size() > kMaxValueLength)
        value->resize(kMaxValueLength);
    return *value;
}

void writeValue(const std::string& path, std::string_view section, std::string_view key,
                std::string_view value) {
    const FileContent file = readWholeFile(path);
    // An existing file that cannot be read must not be replaced by one that
    // holds only the new entry; a folder, FIFO or device is never written.
    if (file.status == FileContent::Status::Unreadable ||
        file.status == FileContent::Status::NotAFile)
        throw SettingsWriteError(path);
    IniDocument document(file.bytes);
    document.setValue(section, key, value);
    replaceFileAtomically(path, document.text());
}

std::vector<std::string> listKeys(const std::string& path, std::string_view section) {
    const FileContent file = readWholeFile(path);
    if (file.status != FileContent::Status::Read)
        return {};
    std::vector<std::string> keys = IniDocument(file.bytes).keys(section);
    std::size_t used = 1; // the zero byte that ends the list
    std::size_t fitting = 0;
    for (const auto& key : keys) {
        if (used + key.size() + 1 > kKeyListBufferSize)
            break;
        used += key.size() + 1;
        ++fitting;
    }
    keys.resize(fitting);
    return keys;
}

void deleteKey(const std::string& path, std::string_view section, std::string_view key) noexcept {
    try {
        const FileContent file = readWholeFile(path);
        if (file.status != FileContent::Status::Read)
            return;
        IniDocument document(file.bytes);
        if (document.removeKey(section, key))
            replaceFileAtomically(path, document.text());
    } catch (...) {
        // A failed deletion is silent; the entry stays and is listed again.
    }
}

} // namespace kv::settings
