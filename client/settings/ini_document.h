#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::settings {

// The text of an initialisation file held line by line, each line with its own
// line end, so that everything the client does not change is written back
// byte for byte (comments, blank lines, lines without "=", unknown sections,
// entries before the first section, mixed line ends).
//
// Conventions (those of the Windows private-profile functions):
// - "[name]" opens a section; "key=value" is an entry, split at the first "=";
//   a line whose first non-blank character is ";" is a comment. Other lines
//   are kept but are no entries: never listed, never matched.
// - Section and key names compare without regard to ASCII letter case, with
//   blanks around them ignored. When a section occurs twice the first one
//   serves every operation; when a key occurs twice in it the first one does.
// - A value reads back without the blanks around it, and without one matching
//   pair of single or double quotes around it.
class IniDocument {
public:
    explicit IniDocument(std::string_view text = {});

    std::string text() const;

    // The entry's value, trimmed and unquoted; nothing when the section or key
    // is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // The keys of the section's entries in file order (trimmed, empty ones left out).
    std::vector<std::string> keys(std::string_view section) const;

    // Replaces the value of an existing entry in place (the key keeps its
    // spelling and position) or adds "key=value" after the section's last
    // entry, adding "[section]" at the end of the text when it is missing.
    // Throws SettingsFormatError for names or values the format cannot hold.
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    // Removes the entry; false when there was none.
    bool removeKey(std::string_view section, std::string_view key);

    // The line end for new lines: the one the text already uses, CRLF when it has none.
    std::string lineEnd() const;

private:
    struct Line {
        std::string text;
        std::string end; // "\r\n", "\n", or empty for a last line without one
    };
    struct Range {
        std::size_t header, begin, end; // header line; body lines [begin, end)
    };

    std::optional<Range> findSection(std::string_view section) const;
    std::optional<std::size_t> findEntry(const Range& range, std::string_view key) const;
    void insertLine(std::size_t at, std::string text);

    std::vector<Line> lines_;
};

} // namespace kv::settings
