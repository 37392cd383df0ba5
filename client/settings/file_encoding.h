#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv::settings {

// How a settings file stores its text. The client creates 8-bit files in the
// ANSI code page without a mark; a file saved by an editor may start with a
// byte-order mark and then hold UTF-8 (EF BB BF, as Notepad saves it) or
// UTF-16 (FF FE little-endian, FE FF big-endian). The operations work on ANSI
// text, as the system's "A" functions do: a marked file's text is converted to
// the ANSI code page when read and back when written, and keeps its mark.
class FileEncoding {
  public:
    enum class Kind { Ansi, Utf8, Utf16Le, Utf16Be };

    // The encoding that the file's first bytes announce.
    static FileEncoding detect(std::string_view bytes);
    // The ANSI code page is the one in force when the encoding is made.
    explicit FileEncoding(Kind kind = Kind::Ansi);

    Kind kind() const { return kind_; }
    // True when the stored bytes are the ANSI text itself (no mark, or UTF-8
    // while the ANSI code page is UTF-8).
    bool storesAnsi() const { return storesAnsi_; }
    std::string_view mark() const;
    // Bytes of one code unit: 2 for UTF-16, else 1.
    std::size_t unitSize() const;

    std::string toAnsi(std::string_view stored) const;
    std::string fromAnsi(std::string_view ansi) const;

    // A stored line: its text as stored and its line end in ANSI ("\r\n",
    // "\n", "\r", or empty for a last line without one).
    struct StoredLine {
        std::string_view text, end;
    };
    // Splits the stored text (without mark, a whole number of units) into
    // lines. "\r\n", "\n" and a lone "\r" each end a line, as on Windows.
    std::vector<StoredLine> splitLines(std::string_view stored) const;

    // Byte offset of the first unit that holds the ASCII character `c`; npos
    // when none does.
    std::size_t findAscii(std::string_view stored, char c) const;

  private:
    unsigned unitAt(std::string_view stored, std::size_t at) const;

    Kind kind_;
    bool storesAnsi_;
};

} // namespace kv::settings
