/*
 * Writes an InstallJournal as line-based text and reads it back, refusing anything incomplete.
 * formatJournal emits the header line, then one "folder", "file" or "remove" line per entry, then
 * the "end" line; paths are escaped so each one stays on a single line. parseJournal walks the
 * text line by line and requires the header first, the end line last, and a newline after every
 * line, so a journal cut off part-way parses as nothing. Every path read back must unescape
 * cleanly and already be a plain relative "/"-joined name.
 */
#include "updater/core/install_journal.h"

#include <charconv>

#include "updater/core/entry_name.h"

namespace kv::updater {

namespace {

constexpr std::string_view kHeader = "kelvara installation journal 1";
constexpr std::string_view kEnd = "end";

// One path per line: the line breaks and the escape character are escaped.
std::string escaped(const std::string& path) {
    // '%' itself is escaped, so a name holding "%0A" is written as "%250A" and comes back
    // unchanged; for example "a%" followed by a line break and "b" becomes "a%25%0Ab".
    std::string out;
    for (const char c : path) {
        if (c == '%')
            out += "%25";
        else if (c == '\n')
            out += "%0A";
        else if (c == '\r')
            out += "%0D";
        else
            out += c;
    }
    return out;
}

// A path as the installation writes it: relative, inside the folder, "/"-separated.
bool insideFolder(const std::string& path) {
    const RelativeName name = splitRelativeName(path);
    std::string joined;
    for (const std::string& part : name.parts)
        joined += (joined.empty() ? "" : "/") + part;
    // Rejoining the parts and comparing the result with the input accepts only paths already in
    // the form splitRelativeName yields, so any spelling it would change is refused rather than
    // silently normalized.
    return name.ok() && joined == path;
}

std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // substr clamps at the end of the text, so a trailing "%" or "%0" yields a short code that
        // matches nothing and refuses the line; codes are case-sensitive, so "%0a" is refused as
        // well.
        const std::string_view code = text.substr(i + 1, 2);
        if (code == "25")
            out += '%';
        else if (code == "0A")
            out += '\n';
        else if (code == "0D")
            out += '\r';
        else
            return std::nullopt;
        // Skips the two code characters; together with the loop's ++i, reading resumes just after
        // them.
        i += 2;
    }
    if (!insideFolder(out))
        return std::nullopt;
    return out;
}

// Splits off the text up to the next blank.
std::string_view word(std::string_view& line) {
    const std::size_t blank = line.find(' ');
    const std::string_view w = line.substr(0, blank);
    // With no blank left, the whole rest is the word and line becomes empty. Paths are taken as
    // the remainder rather than as a word, so they may contain blanks: "file 3 1 a b" gives index
    // "3", replaces "1" and path "a b".
    line = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
    return w;
}

// A whole decimal number.
bool number(std::string_view text, std::size_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars refuses a sign, leading blanks and a value too large for size_t; the end check
    // refuses trailing text such as "12x".
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

} // namespace

// Each list keeps its own order. The parser accepts the three kinds of line interleaved in any
// order.
std::string formatJournal(const InstallJournal& journal) {
    std::string out(kHeader);
    out += '\n';
    for (const std::string& folder : journal.newFolders)
        out += "folder " + escaped(folder) + "\n";
    for (const InstallJournal::File& file : journal.files)
        out += "file " + std::to_string(file.index) + (file.replaces ? " 1 " : " 0 ") +
               escaped(file.path) + "\n";
    for (const InstallJournal::Removal& removal : journal.removals)
        out += "remove " + std::to_string(removal.index) + " " + escaped(removal.path) + "\n";
    out += kEnd;
    out += '\n';
    return out;
}

std::optional<InstallJournal> parseJournal(std::string_view text) {
    InstallJournal journal;
    bool header = false;
    bool ended = false;
    while (!text.empty()) {
        const std::size_t stop = text.find('\n');
        // A last line without its newline means the write stopped, even if that line reads "end".
        if (stop == std::string_view::npos || ended)
            return std::nullopt; // a cut-off line, or anything after the end
        std::string_view line = text.substr(0, stop);
        text.remove_prefix(stop + 1);
        // An empty text never enters the loop and fails at the ended check below.
        if (!header) {
            if (line != kHeader)
                return std::nullopt;
            header = true;
            continue;
        }
        if (line == kEnd) {
            ended = true;
            continue;
        }
        // The rest of a "file" line is index, then 0 or 1 for replaces, then the path; a "remove"
        // line has no replaces field.
        const std::string_view kind = word(line);
        if (kind == "folder") {
            const std::optional<std::string> path = unescaped(line);
            if (!path)
                return std::nullopt;
            journal.newFolders.push_back(*path);
        } else if (kind == "file") {
            const std::string_view index = word(line);
            const std::string_view replaces = word(line);
            InstallJournal::File file;
            const std::optional<std::string> path = unescaped(line);
            if (!number(index, file.index) || (replaces != "0" && replaces != "1") || !path)
                return std::nullopt;
            file.replaces = replaces == "1";
            file.path = *path;
            journal.files.push_back(std::move(file));
        } else if (kind == "remove") {
            InstallJournal::Removal removal;
            if (!number(word(line), removal.index))
                return std::nullopt;
            const std::optional<std::string> path = unescaped(line);
            if (!path)
                return std::nullopt;
            removal.path = *path;
            journal.removals.push_back(std::move(removal));
        } else {
            return std::nullopt;
        }
    }
    // A journal that holds only the header, or that stops before "end", is refused.
    if (!ended)
        return std::nullopt;
    return journal;
}

} // namespace kv::updater
