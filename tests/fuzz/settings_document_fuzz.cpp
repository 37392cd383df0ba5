// A hand-edited settings file followed by a few operations on it. The file
// must read back as it was written, and a write must change only its entry.
#include <algorithm>
#include <cstdlib>

#include "client/settings/ini_document.h"
#include "client/settings/settings_error.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using kv::settings::IniDocument;

// Names that no folding or trimming can make equal, as the file will read
// them (a key ends at its first "="): lower-cased ASCII letters
// (finer foldings only keep more names apart) and blanks around dropped.
std::string looseName(std::string name) {
    name = name.substr(0, name.find('='));
    // Control characters count as blanks, as in the Windows functions.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!name.empty() && blank(name.back()))
        name.pop_back();
    name.erase(name.begin(), std::find_if_not(name.begin(), name.end(), blank));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return name;
}


// The document as held and the document read back from its own text agree.
void requireStable(const IniDocument& doc, const std::string& section, const std::string& key) {
    const std::string text = doc.text();
    const IniDocument again(text);
    KV_FUZZ_REQUIRE(again.text() == text);
    KV_FUZZ_REQUIRE(again.value(section, key) == doc.value(section, key));
    KV_FUZZ_REQUIRE(again.keys(section) == doc.keys(section));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::fuzz::Input input(data, size);
    const unsigned operations = input.byte() % 8;
    IniDocument doc(input.text());
    requireStable(doc, "server", "host");
    for (unsigned i = 0; i < operations && !input.empty(); ++i) {
        const uint8_t kind = input.byte();
        const std::string section = input.text();
        const std::string key = input.text();
        const std::string other = input.text();
        const auto before = doc.value(section, other);
        switch (kind % 4) {
        case 0: {
            const std::string value = input.text();
            try {
                doc.setValue(section, key, value);
            } catch (const kv::settings::SettingsFormatError&) {
                break; // refused names or values leave nothing behind
            }
            // A key with "=" is split there when read back, as on Windows.
            if (key.find('=') == std::string::npos)
                KV_FUZZ_REQUIRE(doc.value(section, key).has_value());
            if (looseName(other) != looseName(key))
                KV_FUZZ_REQUIRE(doc.value(section, other) == before);
            break;
        }
        case 1:
            doc.removeKey(section, key);
            if (looseName(other) != looseName(key))
                KV_FUZZ_REQUIRE(doc.value(section, other) == before);
            break;
        case 2:
            (void)doc.keys(section);
            break;
        default:
            (void)doc.value(section, key);
            break;
        }
        requireStable(doc, section, key);
    }
    return 0;
}
