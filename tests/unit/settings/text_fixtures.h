#pragma once
#include <string>

namespace kv::test {

// Switches the process to the zh_CN.GBK locale while the object lives, so
// that the ANSI code page is GBK as on the Chinese systems the client serves.
class GbkLocale {
  public:
    GbkLocale();
    ~GbkLocale();
    GbkLocale(const GbkLocale&) = delete;
    GbkLocale& operator=(const GbkLocale&) = delete;

    // False when the locale is not installed; nothing changed then.
    bool active() const { return active_; }

#ifdef _WIN32
    static constexpr const char* kMissing =
        "the active code page is not 936 (under Wine: LANG=zh_CN.GBK, with that locale "
        "generated on the host)";
#else
    static constexpr const char* kMissing =
        "locale zh_CN.GBK is not installed: add \"zh_CN.GBK GBK\" to /etc/locale.gen and run "
        "locale-gen";
#endif

  private:
    std::string previous_;
    bool active_ = false;
};

// Text in UTF-16LE and in GBK, from a UTF-16 literal.
std::string utf16le(std::u16string_view text);
std::string utf16be(std::u16string_view text);
std::string gbk(std::u16string_view text);
std::string utf8(std::u16string_view text);

} // namespace kv::test
