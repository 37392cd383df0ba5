#pragma once
#include "client/settings/file_encoding.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {
class LeadBytes;
}

namespace kv::settings {

// The text of an initialisation file held line by line, each line with its own
// line end, so that everything the client does not change is written back
// byte for byte (comments, blank lines, lines without "=", unknown sections,
// entries before the first section, mixed line ends, a byte-order mark).
//
// Conventions (those of the Windows private-profile functions):
// - "\r\n", "\n" and a lone "\r" each end a line.
// - A file that starts with a byte-order mark holds UTF-8 or UTF-16 text; its
//   lines are worked on in the ANSI code page and written back in the file's
//   own encoding, behind its mark (see FileEncoding).
// - "[name]" opens a section; "key=value" is an entry, split at the first "=";
//   a line whose first non-blank character is ";" is a comment. Other lines
//   are kept but are no entries: never listed, never matched.
// - Section and key names compare without regard to the case of ASCII letters
//   that are characters of their own (never the trail byte of a double-byte
//   character of the ANSI code page), with blanks around them ignored. When a
//   section occurs twice the first one serves every operation; when a key
//   occurs twice in it the first one does.
// - A value reads back without the blanks around it, and without one matching
//   pair of single or double quotes around it.
class IniDocument {
  public:
    // The file's bytes, as read.
    explicit IniDocument(std::string_view bytes = {});

    // The file's bytes, as to be written.
    std::string text() const;

    // The entry's value, trimmed and unquoted; nothing when the section or key
    // is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // The keys of the section's entries in file order (trimmed, empty ones left out).
    std::vector<std::string> keys(std::string_view section) const;

    // Replaces the value of an existing entry in place (the key keeps its
    // spelling and position) or adds "key=value" after the section's last
    // entry, adding "[section]" at the end of the text when it is missing.
    // Throws SettingsFormatError for names or values the format cannot hold,
    // among them text that the file's encoding cannot carry.
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    // Removes the entry; false when there was none.
    bool removeKey(std::string_view section, std::string_view key);

    // The line end for new lines: the one the text already uses, CRLF when it has none.
    std::string lineEnd() const;

    const FileEncoding& encoding() const { return encoding_; }

  private:
    struct Line {
        std::string text;   // in the ANSI code page
        std::string end;    // "\r\n", "\n", "\r", or empty for a last line without one
        std::string stored; // the text as the file holds it, unless the file holds ANSI
    };
    struct Range {
        std::size_t header, begin, end; // header line; body lines [begin, end)
    };
    enum class LineKind { Blank, Comment, Section, Entry, Other };
    struct Parsed {
        LineKind kind;
        std::string name; // section name or key, trimmed
    };

    Parsed parse(const std::string& line) const;
    bool sameName(std::string_view a, std::string_view b) const;
    std::optional<Range> findSection(std::string_view section) const;
    std::optional<std::size_t> findEntry(const Range& range, std::string_view key) const;
    Line makeLine(std::string text) const;
    void insertLine(std::size_t at, std::string text);
    void replaceValue(Line& line, std::string_view value) const;
    bool storable(std::string_view ansi) const;

    FileEncoding encoding_;
    const kv::LeadBytes* leadBytes_;
    std::vector<Line> lines_;
    std::string tail_; // a last byte that makes no whole UTF-16 unit, kept at the end
};

} // namespace kv::settings
