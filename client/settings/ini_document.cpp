/*
 * Holds an initialisation file as a vector of Line records and serves lookups and edits on them.
 * The constructor splits the bytes according to the detected encoding. It keeps each line's ANSI
 * text and, for a Unicode file, the line's stored bytes as well. text() rebuilds the file from
 * those parts plus any stray last byte. Every query goes through findSection and findEntry, which
 * run parse on the lines anew at each call, so no index has to be kept in step when lines are
 * inserted or erased. setValue checks every name and value before it changes a line, and new lines
 * come from makeLine, which keeps the stored and ANSI forms in agreement.
 */
#include "client/settings/ini_document.h"

#include "client/settings/settings_error.h"
#include "common/text/ansi_chars.h"
#include "common/text/trim.h"

namespace kv::settings {

namespace {

// Only one pair, matching at both ends, is stripped: "\"a\"" gives a, and "'a\"" stays as it is. A
// single quote character (size 1) is never stripped.
std::string unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The view is built with an explicit length of 3 so that the NUL byte is part of the set; a plain
// literal would end before it.
bool breaksLine(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void check(bool ok, const char* what) {
    if (!ok)
        throw SettingsFormatError(what);
}

} // namespace

// The lead-byte table is taken once here and used for every name comparison and every search for
// "]" or "=".
IniDocument::IniDocument(std::string_view bytes)
    : encoding_(FileEncoding::detect(bytes)), leadBytes_(&kv::ansiLeadBytes()) {
    std::string_view body = bytes.substr(encoding_.mark().size());
    // The body is cut to whole units: a UTF-16 body of 7 bytes gives 6 bytes for lines and 1 byte
    // in tail_, written back unchanged.
    const std::size_t whole = body.size() - body.size() % encoding_.unitSize();
    tail_ = std::string(body.substr(whole));
    const auto stored = encoding_.splitLines(body.substr(0, whole));
    lines_.resize(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        Line& line = lines_[i];
        // When the file stores ANSI, `stored` stays empty and `text` is what gets written.
        if (encoding_.storesAnsi()) {
            line.text = stored[i].text;
        } else {
            line.stored = stored[i].text;
            line.text = encoding_.toAnsi(stored[i].text);
        }
        line.end = stored[i].end;
    }
}

std::string IniDocument::text() const {
    std::string out(encoding_.mark());
    if (encoding_.storesAnsi()) {
        std::size_t size = out.size() + tail_.size();
        for (const auto& line : lines_)
            size += line.text.size() + line.end.size();
        out.reserve(size);
        for (const auto& line : lines_) {
            out += line.text;
            out += line.end;
        }
    } else {
        // Line ends are kept in ANSI, so each CR or LF is encoded again on output: in UTF-16 LE,
        // "\r\n" becomes 0D 00 0A 00.
        const std::string cr = encoding_.fromAnsi("\r"), lf = encoding_.fromAnsi("\n");
        for (const auto& line : lines_) {
            // A Unicode line writes its stored bytes, not its ANSI text, so characters the code
            // page cannot show come back unchanged.
            out += line.stored;
            for (const char c : line.end)
                out += c == '\r' ? cr : lf;
        }
    }
    return out + tail_;
}

std::string IniDocument::lineEnd() const {
    for (const auto& line : lines_)
        if (!line.end.empty())
            return line.end;
    return "\r\n";
}

bool IniDocument::sameName(std::string_view a, std::string_view b) const {
    return leadBytes_->sameIgnoringCase(a, b);
}

IniDocument::Parsed IniDocument::parse(const std::string& line) const {
    std::string_view body = line;
    // Every byte up to 0x20 is skipped here only to tell what kind of line this is; names come
    // from trimText.
    while (!body.empty() && static_cast<unsigned char>(body.front()) <= 0x20)
        body.remove_prefix(1);
    if (body.empty())
        return {LineKind::Blank, {}};
    if (body.front() == ';')
        return {LineKind::Comment, {}};
    // A "[" with no "]" after it falls through: "[a=b" becomes an entry whose key is "[a".
    if (body.front() == '[') {
        const auto close = leadBytes_->find(body, ']');
        if (close != std::string::npos)
            return {LineKind::Section, kv::trimText(body.substr(1, close - 1))};
    }
    // The "=" is searched in the whole line, so the key is all the text before the first "=",
    // trimmed; "=x" gives an entry with an empty key, which keys() leaves out.
    const auto equals = leadBytes_->find(line, '=');
    if (equals == std::string::npos)
        return {LineKind::Other, {}};
    return {LineKind::Entry, kv::trimText(std::string_view(line).substr(0, equals))};
}

std::optional<IniDocument::Range> IniDocument::findSection(std::string_view section) const {
    const std::string wanted = kv::trimText(section);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Parsed header = parse(lines_[i].text);
        // The first section with a matching name wins; its body runs to the next header of any
        // name, so a later repeat of the section is never reached.
        if (header.kind != LineKind::Section || !sameName(header.name, wanted))
            continue;
        std::size_t end = i + 1;
        while (end < lines_.size() && parse(lines_[end].text).kind != LineKind::Section)
            ++end;
        // For the lines "[a]", "x=1", "[b]" and the section a, this gives header 0, begin 1 and
        // end 2.
        return Range{i, i + 1, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> IniDocument::findEntry(const Range& range, std::string_view key) const {
    const std::string wanted = kv::trimText(key);
    // An empty or all-blank key matches no entry.
    if (wanted.empty())
        return std::nullopt;
    for (std::size_t i = range.begin; i < range.end; ++i) {
        const Parsed entry = parse(lines_[i].text);
        if (entry.kind == LineKind::Entry && sameName(entry.name, wanted))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::value(std::string_view section,
                                              std::string_view key) const {
    const auto range = findSection(section);
    if (!range)
        return std::nullopt;
    const auto at = findEntry(*range, key);
    if (!at)
        return std::nullopt;
    const std::string& line = lines_[*at].text;
    // The value after the first "=" is trimmed and then unquoted, so ` x = " v " ` reads as " v ",
    // keeping the blanks inside the quotes.
    return unquote(kv::trimText(std::string_view(line).substr(leadBytes_->find(line, '=') + 1)));
}

std::vector<std::string> IniDocument::keys(std::string_view section) const {
    std::vector<std::string> found;
    if (const auto range = findSection(section)) {
        for (std::size_t i = range->begin; i < range->end; ++i) {
            Parsed entry = parse(lines_[i].text);
            if (entry.kind == LineKind::Entry && !entry.name.empty())
                found.push_back(std::move(entry.name));
        }
    }
    return found;
}

// A text fits a Unicode file only when encoding it and converting it back gives the same ANSI
// bytes; in an ANSI file every text fits.
bool IniDocument::storable(std::string_view ansi) const {
    return encoding_.storesAnsi() || encoding_.toAnsi(encoding_.fromAnsi(ansi)) == ansi;
}

IniDocument::Line IniDocument::makeLine(std::string text) const {
    Line line;
    if (encoding_.storesAnsi()) {
        line.text = std::move(text);
    } else {
        line.stored = encoding_.fromAnsi(text);
        // The ANSI text is derived again from the stored bytes, so that both fields describe
        // exactly what will be written.
        line.text = encoding_.toAnsi(line.stored);
    }
    return line;
}

void IniDocument::insertLine(std::size_t at, std::string text) {
    // New lines take the line end the file already uses, worked out before the previous line gets
    // its end.
    const std::string end = lineEnd();
    // The line before may be the file's last one, without a line end.
    if (at > 0 && lines_[at - 1].end.empty())
        lines_[at - 1].end = end;
    Line line = makeLine(std::move(text));
    line.end = end;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

// Everything up to the "=" stays as stored, so a key that the code page cannot
// show keeps its characters in a Unicode file.
void IniDocument::replaceValue(Line& line, std::string_view value) const {
    // In an ANSI file, everything up to and including the first "=" is kept, and the value is
    // appended exactly as given, with no trimming or quoting.
    const std::size_t equals = leadBytes_->find(line.text, '=');
    if (encoding_.storesAnsi()) {
        line.text = line.text.substr(0, equals + 1) + std::string(value);
        return;
    }
    // In a Unicode file the "=" is looked up in the stored units, so the key's original bytes are
    // reused along with the "=" unit; only if it is not found there is the prefix rebuilt from the
    // ANSI text.
    const std::size_t storedEquals = encoding_.findAscii(line.stored, '=');
    const std::string prefix = storedEquals == std::string::npos
                                   ? encoding_.fromAnsi(line.text.substr(0, equals + 1))
                                   : line.stored.substr(0, storedEquals + encoding_.unitSize());
    line.stored = prefix + encoding_.fromAnsi(value);
    line.text = encoding_.toAnsi(line.stored);
}

void IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value) {
    const std::string sectionName = kv::trimText(section);
    const std::string keyName = kv::trimText(key);
    // All checks run before any line changes, so a throw leaves the document as it was.
    check(!sectionName.empty(), "A settings section needs a name");
    // A "]" inside the name would close the header early, and the file would then read back with a
    // different section name.
    check(!breaksLine(section) && leadBytes_->find(sectionName, ']') == std::string::npos,
          "A settings section name cannot hold a line break or \"]\"");
    check(!keyName.empty(), "A settings key needs a name");
    check(!breaksLine(key), "A settings key cannot hold a line break");
    // A key starting with "[" or ";" would read back as a section header or a comment.
    check(keyName.front() != '[' && keyName.front() != ';',
          "A settings key cannot begin with \"[\" or \";\"");
    check(!breaksLine(value), "A settings value cannot hold a line break");
    check(storable(sectionName) && storable(keyName) && storable(value),
          "A settings text that is not valid in the code page cannot go into a Unicode file");

    const std::string entry = keyName + "=" + std::string(value);
    if (const auto range = findSection(sectionName)) {
        if (const auto at = findEntry(*range, keyName)) {
            replaceValue(lines_[*at], value);
            return;
        }
        // The new entry goes after the section's last entry, or right after the header if there is
        // none. With "[a]", "x=1", ";c", the new line goes in at 2, before ";c".
        std::size_t after = range->header;
        for (std::size_t i = range->begin; i < range->end; ++i)
            if (parse(lines_[i].text).kind == LineKind::Entry)
                after = i;
        insertLine(after + 1, entry);
        return;
    }
    // A missing section is added at the end, header first and then the entry; insertLine first
    // gives the old last line a line end.
    insertLine(lines_.size(), "[" + sectionName + "]");
    insertLine(lines_.size(), entry);
}

bool IniDocument::removeKey(std::string_view section, std::string_view key) {
    const auto range = findSection(section);
    if (!range)
        return false;
    const auto at = findEntry(*range, key);
    if (!at)
        return false;
    // Only the first matching entry is erased; a duplicate key further down then becomes the one
    // that is read.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
    return true;
}

} // namespace kv::settings
