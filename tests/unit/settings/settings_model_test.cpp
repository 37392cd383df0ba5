// Random hand-edited files and random operation sequences, compared against a
// small model of the Windows rules. The model works as Windows does: it turns
// the whole file into wide text first (after the byte-order mark, if any),
// splits lines at every CR and LF, and compares names as wide characters, so
// a GBK trail byte can never pass for a letter. Departures that the client
// makes on purpose are in the model too: a line without "=" is no entry.
#include "client/settings/settings_file.h"
#include "common/text/ansi.h"
#include "temp_folder.h"
#include "text_fixtures.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sstream>

namespace {

using kv::settings::kSettingsPath;

// --- the model ---

std::u16string trimmed(std::u16string_view text) {
    // Every code unit at or below 0x20 counts as blank, so tabs, CR, LF and other control
    // characters are stripped from both ends as well as spaces.
    const auto blank = [](char16_t c) { return c <= 0x20; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::u16string(text);
}

// Folds only ASCII A to Z to lower case and compares every other code unit exactly, so the two
// generator names whose GBK forms differ only in a trail byte stay different after decoding.
bool sameWide(std::u16string_view a, std::u16string_view b) {
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; };
    // Folding maps one unit to one unit, so names of different length can never match and the loop
    // may index both strings with the same i.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// Keeps the sections in file order, duplicates included, parsed once from the starting bytes and
// then changed by write and remove in step with the real file; every lookup takes the first
// matching section and, within it, the first matching key.
class ProfileModel {
  public:
    // Decodes the whole file first and only then splits it, so line breaks are found in wide text;
    // each CR and each LF ends a piece, so "a\r\nb" gives "a", "" and "b", and take drops the
    // empty middle piece.
    explicit ProfileModel(const std::string& bytes) {
        std::u16string text = decode(bytes);
        std::size_t start = 0;
        // Using <= lets the piece after the last break be taken, and an empty text still yields
        // one empty line; after the final piece end equals size, so start becomes size + 1 and the
        // loop stops.
        while (start <= text.size()) {
            // find_first_of gives npos when no break is left; min clamps that to size, so the
            // substring runs to the end of the text.
            const std::size_t end = std::min(text.find_first_of(u"\r\n", start), text.size());
            take(trimmed(std::u16string_view(text).substr(start, end - start)));
            start = end + 1;
        }
    }

    // Returns the fallback only when no entry matches; an entry with an empty value still returns
    // "".
    std::string read(const std::string& section, const std::string& key,
                     const std::string& fallback) const {
        const Entry* entry = find(section, key);
        if (!entry)
            return fallback;
        std::u16string value = entry->value;
        // Stored values are already trimmed, so quotes after blanks still count; exactly one
        // matching pair is removed, e.g. ''x'' becomes 'x', while a lone quote (size 1) or
        // mismatched ends stay as they are.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return kv::wideToAnsi(value);
    }

    // Lists the keys of the first matching section only, in file order and with their stored
    // spelling; a missing section gives an empty vector.
    std::vector<std::string> list(const std::string& section) const {
        std::vector<std::string> keys;
        if (const Section* found = findSection(kv::ansiToWide(section)))
            for (const auto& entry : found->entries)
                keys.push_back(kv::wideToAnsi(entry.key));
        return keys;
    }

    // A key that is already present keeps its spelling and gets only the new value; otherwise the
    // entry is appended to the first matching section, and a missing section is appended at the
    // end of the list.
    void write(const std::string& section, const std::string& key, const std::string& value) {
        const std::u16string name = trimmed(kv::ansiToWide(section));
        // The value is trimmed here because a read trims it anyway, so " v " must compare as "v".
        const std::u16string wideValue = trimmed(kv::ansiToWide(value));
        // find is const and returns a pointer into sections_, which this non-const object owns, so
        // the pointer is cast back for writing.
        if (Entry* entry = const_cast<Entry*>(find(section, key))) {
            entry->value = wideValue;
            return;
        }
        Section* target = const_cast<Section*>(findSection(name));
        if (!target) {
            // push_back may move the stored sections, so target is taken from back() afterwards
            // rather than kept from before.
            sections_.push_back({name, {}});
            target = &sections_.back();
        }
        target->entries.push_back({trimmed(kv::ansiToWide(key)), wideValue});
    }

    // Removes at most one entry: the first matching key of the first matching section; a missing
    // section or key leaves the model unchanged.
    void remove(const std::string& section, const std::string& key) {
        if (Section* found = const_cast<Section*>(findSection(kv::ansiToWide(section))))
            for (auto it = found->entries.begin(); it != found->entries.end(); ++it)
                if (sameWide(it->key, trimmed(kv::ansiToWide(key)))) {
                    found->entries.erase(it);
                    return;
                }
    }

  private:
    // Key and value are both held as trimmed wide text.
    struct Entry {
        std::u16string key, value;
    };
    // Holds the trimmed header name and only the lines that carry "=" and a non-empty key.
    struct Section {
        std::u16string name;
        std::vector<Entry> entries;
    };

    // The byte-order mark picks the decoding and is never part of the text: UTF-8, UTF-16
    // little-endian, UTF-16 big-endian, or otherwise the whole input through the ANSI code page.
    static std::u16string decode(const std::string& bytes) {
        const auto units = [&](std::size_t from, bool big) {
            std::u16string text;
            // The bound i + 1 < size reads bytes in pairs, so an odd last byte is dropped.
            for (std::size_t i = from; i + 1 < bytes.size(); i += 2) {
                const unsigned a = static_cast<unsigned char>(bytes[i]);
                const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
                // For example, the pair 0x41 0x00 gives 0x0041 when little-endian and 0x4100 when
                // big-endian.
                text += static_cast<char16_t>(big ? a << 8 | b : b << 8 | a);
            }
            return text;
        };
        if (bytes.starts_with("\xEF\xBB\xBF"))
            return kv::codeSetToWide(std::string_view(bytes).substr(3), "UTF-8");
        if (bytes.starts_with("\xFF\xFE"))
            return units(2, false);
        if (bytes.starts_with("\xFE\xFF"))
            return units(2, true);
        return kv::ansiToWide(bytes);
    }

    // Lines arrive trimmed, so an indented ";" still marks a comment and an indented "[" still
    // starts a header.
    void take(const std::u16string& line) {
        if (line.empty() || line.front() == u';')
            return;
        // The section name is the trimmed text up to the first "]", and anything after it is
        // dropped; a "[" with no "]" falls through and can still form an entry if the line holds
        // "=".
        if (line.front() == u'[' && line.find(u']') != std::u16string::npos) {
            sections_.push_back({trimmed(line.substr(1, line.find(u']') - 1)), {}});
            return;
        }
        const std::size_t equals = line.find(u'=');
        if (equals == std::u16string::npos || sections_.empty())
            return; // no entry; entries before the first section are never asked for
        // The line is split at the first "=", so "a=b=1" gives key "a" and value "b=1".
        const std::u16string key = trimmed(line.substr(0, equals));
        // A line such as "=1" has an empty key, so it is skipped and can never be matched.
        if (!key.empty())
            sections_.back().entries.push_back({key, trimmed(line.substr(equals + 1))});
    }

    // Returns the first section by file position, so a later "[S]" after "[s]" is never searched.
    const Section* findSection(const std::u16string& name) const {
        for (const auto& section : sections_)
            if (sameWide(section.name, trimmed(name)))
                return &section;
        return nullptr;
    }

    // A blank or empty key trims to empty and never matches any entry.
    const Entry* find(const std::string& section, const std::string& key) const {
        const Section* found = findSection(kv::ansiToWide(section));
        const std::u16string wanted = trimmed(kv::ansiToWide(key));
        if (found && !wanted.empty())
            for (const auto& entry : found->entries)
                if (sameWide(entry.key, wanted))
                    return &entry;
        return nullptr;
    }

    std::vector<Section> sections_;
};

// --- random files and operations ---

class Generator {
  public:
    // The same seed gives the same files and steps, so the seed and sequence number in a failure
    // message are enough to reproduce it.
    explicit Generator(unsigned seed) : random_(seed) {}

    // Names that differ in ASCII case, in a GBK trail byte (傾 0x8341, 僡
    // 0x8361), that hold a trail byte "]" (乚 0x815D), or a letter right after
    // a double-byte character whose trail is also a lead byte (啊 0xB0A1).
    std::u16string name() {
        // One name in three gets a second piece appended, which creates pairs such as a
        // double-byte character followed by a letter.
        static const std::u16string pieces[] = {u"server", u"Server", u"HOST", u"host", u"k",
                                                u"K",      u"傾",     u"僡",   u"乚",   u"啊A",
                                                u"啊a",    u"猎头",   u"a b"};
        std::u16string text = pick(pieces);
        if (chance(3))
            text += pick(pieces);
        return text;
    }

    std::u16string value() {
        // The values cover quoting, an "=" inside a value, a leading ";" or "[", an empty value
        // and surrounding blanks.
        static const std::u16string pieces[] = {u"1_http://x", u"0_y", u"\"q\"", u"'s'", u"a=b",
                                                u"简历",       u";c",  u"[x]",   u"",    u" v "};
        return pick(pieces);
    }

    // One call in three adds blanks: half of those a single space, the other half a tab and a
    // space.
    std::u16string pad() { return chance(3) ? (chance(2) ? u" " : u"\t ") : u""; }

    std::u16string line() {
        // number(7) gives 0 to 6: two in seven headers, one comment, one blank line, one name
        // without "=", and two entries through cases 5 and 6.
        switch (number(7)) {
        case 0:
        case 1:
            return pad() + u"[" + pad() + name() + pad() + u"]" + pad();
        case 2:
            return u";" + name() + u"=" + value();
        case 3:
            return chance(2) ? u"" : u"  ";
        case 4:
            return name(); // no "=": kept, but no entry
        default:
            return pad() + name() + pad() + u"=" + pad() + value() + pad();
        }
    }

    // A file of random lines, line ends and encoding.
    std::string file() {
        // Each file has a usual line end, and one break in six takes a random one, so files mix
        // CRLF, LF and lone CR.
        static const std::u16string ends[] = {u"\r\n", u"\n", u"\r"};
        const std::u16string usual = pick(ends);
        std::u16string text;
        // number(12) gives 0 to 11, so a file has 1 to 12 lines; every line but the last gets a
        // line end, and the last gets one half the time.
        for (int i = number(12); i >= 0; --i) {
            text += line();
            if (i > 0 || chance(2))
                text += chance(6) ? pick(ends) : usual;
        }
        // Each of the four encodings is chosen one time in four; only the ANSI form has no
        // byte-order mark.
        switch (number(4)) {
        case 0:
            return "\xEF\xBB\xBF" + kv::wideToCodeSet(text, "UTF-8");
        case 1:
            return "\xFF\xFE" + kv::test::utf16le(text);
        case 2:
            return "\xFE\xFF" + kv::test::utf16be(text);
        default:
            return kv::wideToAnsi(text);
        }
    }

    // Uniform over 0 to below - 1, so below must be at least 1.
    int number(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
    // True with probability 1 in oneIn.
    bool chance(int oneIn) { return number(oneIn) == 0; }

  private:
    // Taking the array by reference keeps its length N in the type, so every element can be
    // picked.
    template <typename T, std::size_t N> const T& pick(const T (&items)[N]) {
        return items[number(static_cast<int>(N))];
    }

    std::mt19937 random_;
};

// Printable ASCII is copied as it is, and every other byte becomes \x with unpadded hex digits, so
// CR shows as "\xd".
std::string shown(const std::string& bytes) {
    std::ostringstream out;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F)
            out << c;
        else
            out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    }
    return out.str();
}

// Runs `sequences` random sequences; stops at the first disagreement.
void compareWithModel(unsigned seed, int sequences) {
    // The temporary working folder gives the relative settings path a fresh file for this test.
    kv::test::TempWorkingFolder folder;
    Generator random(seed);
    for (int run = 0; run < sequences; ++run) {
        const std::string initial = random.file();
        kv::test::writeFile(kSettingsPath, initial);
        // The model parses exactly the bytes written to disk, so both start from the same file.
        ProfileModel model(initial);
        std::ostringstream story;
        // The story collects every operation, so a failure message shows the whole path from the
        // starting file.
        story << "sequence " << run << " of seed " << seed << ", file \"" << shown(initial) << "\"";
        for (int step = 0; step < 12; ++step) {
            const std::string section = kv::wideToAnsi(random.name());
            const std::string key = kv::wideToAnsi(random.name());
            // number(4) writes one step in four, deletes one in four, and in half of the steps
            // only reads.
            switch (random.number(4)) {
            case 0: {
                const std::string value = kv::wideToAnsi(random.value());
                story << "\n write [" << shown(section) << "] " << shown(key) << "="
                      << shown(value);
                kv::settings::writeValue(kSettingsPath, section, key, value);
                model.write(section, key, value);
                break;
            }
            case 1:
                story << "\n delete [" << shown(section) << "] " << shown(key);
                kv::settings::deleteKey(kSettingsPath, section, key);
                model.remove(section, key);
                break;
            default:
                break;
            }
            // Cross-read after every step: the listing, and every listed key.
            const auto keys = kv::settings::listKeys(kSettingsPath, section);
            // ASSERT_EQ returns from this function, so the first disagreement ends every remaining
            // sequence of the seed.
            ASSERT_EQ(keys, model.list(section))
                << story.str() << "\n list [" << shown(section) << "]\n now \""
                << shown(kv::test::readFile(kSettingsPath)) << "\"";
            // Every listed key is read back through both readers, which checks that a listed
            // spelling also finds its own value.
            for (const std::string& listed : std::vector<std::string>(keys.begin(), keys.end()))
                ASSERT_EQ(kv::settings::readValue(kSettingsPath, section, listed, "<none>"),
                          model.read(section, listed, "<none>"))
                    << story.str() << "\n read [" << shown(section) << "] " << shown(listed);
            // The random key may be missing or spelled differently, so this also checks the
            // fallback and case folding.
            ASSERT_EQ(kv::settings::readValue(kSettingsPath, section, key, "<none>"),
                      model.read(section, key, "<none>"))
                << story.str() << "\n read [" << shown(section) << "] " << shown(key) << "\n now \""
                << shown(kv::test::readFile(kSettingsPath)) << "\"";
        }
    }
}

TEST(SettingsModel, RandomSequencesAgreeWithTheWindowsRules) {
    // Fixed seed: 150 sequences of 12 steps each, with the same files on every run.
    compareWithModel(20240611, 150);
}

TEST(SettingsModel, RandomSequencesAgreeUnderGbk) {
    // GBK text needs this locale; without it the test is skipped, not failed.
    kv::test::GbkLocale locale;
    if (!locale.active())
        GTEST_SKIP() << kv::test::GbkLocale::kMissing;
    compareWithModel(1031, 150);
}

} // namespace
