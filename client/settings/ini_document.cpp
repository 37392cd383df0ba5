#include "client/settings/ini_document.h"

#include "client/settings/settings_error.h"
#include "client/settings/settings_file.h"
#include "common/text/trim.h"

namespace kv::settings {

namespace {

enum class LineKind { Blank, Comment, Section, Entry, Other };

struct Parsed {
    LineKind kind;
    std::string name;   // section name or key, trimmed
    std::size_t equals; // position of the first "=" of an entry
};

Parsed parse(const std::string& line) {
    const std::string body = kv::trimText(line);
    if (body.empty())
        return {LineKind::Blank, {}, 0};
    if (body.front() == ';')
        return {LineKind::Comment, {}, 0};
    if (body.front() == '[') {
        const auto close = body.find(']');
        if (close != std::string::npos)
            return {LineKind::Section, kv::trimText(std::string_view(body).substr(1, close - 1)),
                    0};
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos)
        return {LineKind::Other, {}, 0};
    return {LineKind::Entry, kv::trimText(std::string_view(line).substr(0, equals)), equals};
}

std::string unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool breaksLine(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void check(bool ok, const char* what) {
    if (!ok)
        throw SettingsFormatError(what);
}

} // namespace

IniDocument::IniDocument(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const auto newline = text.find('\n', start);
        if (newline == std::string_view::npos) {
            lines_.push_back({std::string(text.substr(start)), {}});
            break;
        }
        std::size_t textEnd = newline;
        if (textEnd > start && text[textEnd - 1] == '\r')
            --textEnd;
        lines_.push_back({std::string(text.substr(start, textEnd - start)),
                          std::string(text.substr(textEnd, newline + 1 - textEnd))});
        start = newline + 1;
    }
}

std::string IniDocument::text() const {
    std::string out;
    for (const auto& line : lines_)
        out += line.text + line.end;
    return out;
}

std::string IniDocument::lineEnd() const {
    for (const auto& line : lines_)
        if (!line.end.empty())
            return line.end;
    return "\r\n";
}

std::optional<IniDocument::Range> IniDocument::findSection(std::string_view section) const {
    const std::string wanted = kv::trimText(section);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Parsed header = parse(lines_[i].text);
        if (header.kind != LineKind::Section || !sameName(header.name, wanted))
            continue;
        std::size_t end = i + 1;
        while (end < lines_.size() && parse(lines_[end].text).kind != LineKind::Section)
            ++end;
        return Range{i, i + 1, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> IniDocument::findEntry(const Range& range, std::string_view key) const {
    const std::string wanted = kv::trimText(key);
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
    return unquote(kv::trimText(std::string_view(line).substr(line.find('=') + 1)));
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

void IniDocument::insertLine(std::size_t at, std::string text) {
    const std::string end = lineEnd();
    // The line before may be the file's last one, without a line end.
    if (at > 0 && lines_[at - 1].end.empty())
        lines_[at - 1].end = end;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), end});
}

void IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value) {
    const std::string sectionName = kv::trimText(section);
    const std::string keyName = kv::trimText(key);
    check(!sectionName.empty(), "A settings section needs a name");
    check(!breaksLine(section) && sectionName.find(']') == std::string::npos,
          "A settings section name cannot hold a line break or \"]\"");
    check(!keyName.empty(), "A settings key needs a name");
    check(!breaksLine(key), "A settings key cannot hold a line break");
    check(keyName.front() != '[' && keyName.front() != ';',
          "A settings key cannot begin with \"[\" or \";\"");
    check(!breaksLine(value), "A settings value cannot hold a line break");

    const std::string entry = keyName + "=" + std::string(value);
    if (const auto range = findSection(sectionName)) {
        if (const auto at = findEntry(*range, keyName)) {
            std::string& line = lines_[*at].text;
            line = line.substr(0, line.find('=') + 1) + std::string(value);
            return;
        }
        std::size_t after = range->header;
        for (std::size_t i = range->begin; i < range->end; ++i)
            if (parse(lines_[i].text).kind == LineKind::Entry)
                after = i;
        insertLine(after + 1, entry);
        return;
    }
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
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
    return true;
}

} // namespace kv::settings
