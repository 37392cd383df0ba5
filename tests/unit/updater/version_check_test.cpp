// geUpdateVersion and the walk of the update document.
#include <gtest/gtest.h>

#include "updater/core/update_document.h"
#include "updater/core/version_text.h"

using kv::FileVersion;
using namespace kv::updater;

namespace {

// One table row: the version text, the installed version, and whether the installed version counts
// as at least that text.
struct VersionCase {
    const char* text;
    FileVersion installed;
    bool expected;
};

class GeUpdateVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(GeUpdateVersion, AnswersWhetherInstalledIsAtLeastTheText) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(geUpdateVersion(c.text, c.installed), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, GeUpdateVersion,
    ::testing::Values(VersionCase{"2.1.0.7", {2, 1, 0, 7}, true},   // equal counts as up to date
                      VersionCase{"2.1.0.8", {2, 1, 0, 7}, false},  // newer build
                      VersionCase{"2.1.0.6", {2, 1, 0, 7}, true},
                      VersionCase{"2.10.0.0", {2, 9, 0, 0}, false}, // numbers, not text
                      VersionCase{"2.9.0.0", {2, 10, 0, 0}, true},
                      VersionCase{"1.99.99.99", {2, 0, 0, 0}, true}, // first differing part decides
                      VersionCase{"3.0.0.0", {2, 65535, 65535, 65535}, false},
                      VersionCase{"2.1.0", {2, 1, 0, 7}, false},    // three parts never match
                      VersionCase{"2.1.0.7.0", {2, 1, 0, 7}, false}, // five parts neither
                      VersionCase{"0.0.0.0", {0, 0, 0, 0}, true},
                      VersionCase{"", {0, 0, 0, 0}, false},
                      VersionCase{"2.1.x.7", {2, 1, 0, 7}, false},
                      VersionCase{"2..0.7", {2, 1, 0, 7}, false},
                      VersionCase{" 2.1.0.7\n", {2, 1, 0, 7}, true})); // surrounding blanks

// Keeps a wrong part count apart from a bad number. A negative part and one past the range of long
// both count as NotNumeric, and leading zeros are accepted, so 020 becomes 20.
TEST(ParseVersionText, TellsShapeFromNumbers) {
    EXPECT_EQ(parseVersionText("1.2.3").kind, VersionText::Kind::NotFourParts);
    EXPECT_EQ(parseVersionText("1.2.3.-4").kind, VersionText::Kind::NotNumeric);
    EXPECT_EQ(parseVersionText("1.2.3.4999999999").kind, VersionText::Kind::NotNumeric);
    const VersionText v = parseVersionText("10.020.3.65535");
    ASSERT_EQ(v.kind, VersionText::Kind::Parsed);
    EXPECT_EQ(v.parts, (std::array<long, 4>{10, 20, 3, 65535}));
}

// title labels failures, and outcome, url and removeList are what the walk must return.
struct WalkCase {
    const char* title;
    FileVersion installed;
    const char* xml;
    UpdateState outcome;
    const char* url;
    std::vector<std::string> removeList;
};

class DocumentWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(DocumentWalk, EndsWithTheDecisiveNode) {
    const WalkCase& c = GetParam();
    const CheckResult r = walkUpdateDocument(c.xml, c.installed);
    EXPECT_EQ(r.outcome, c.outcome) << c.title;
    EXPECT_EQ(r.downloadUrl, c.url) << c.title;
    EXPECT_EQ(r.removeList, c.removeList) << c.title;
}

// A root holding the current version and one package list, newest first. Each entry has a ver
// attribute, a download URL and comma-separated names as its text.
const char* kTypical = R"(<?xml version="1.0" encoding="utf-8"?>
<update>
  <version>2.1.0.7</version>
  <packages>
    <p ver="2.1.0.0" download="http://h/p210.zip">a.dll</p>
    <p ver="2.0.0.0" download="http://h/p200.zip">a.dll,b.dll</p>
    <p ver="1.5.0.0" download="http://h/p150.zip">old</p>
  </packages>
</update>)";

INSTANTIATE_TEST_SUITE_P(
    Table, DocumentWalk,
    ::testing::Values(
        WalkCase{"typical, 2.0.3.1 gets the 2.0.0.0 package", {2, 0, 3, 1}, kTypical, usUpdateFound,
                 "http://h/p200.zip", {"a.dll", "b.dll"}},
        WalkCase{"typical, equal version is up to date", {2, 1, 0, 7}, kTypical, usUpToDate, "", {}},
        WalkCase{"typical, too old for every package", {1, 4, 0, 0}, kTypical, usNotSupported, "", {}},
        WalkCase{"entry at the installed version applies", {2, 1, 0, 7},
                 R"(<u><version>2.1.0.8</version><l><e ver="2.1.0.7" download="http://h/x.zip">a</e></l></u>)",
                 usUpdateFound, "http://h/x.zip", {"a"}},
        WalkCase{"entry above the installed version does not", {2, 1, 0, 7},
                 R"(<u><version>2.1.0.8</version><l><e ver="2.1.0.8" download="http://h/x.zip">a</e></l></u>)",
                 usNotSupported, "", {}},
        WalkCase{"2.10 is newer than 2.9", {2, 9, 0, 0},
                 R"(<u><version>2.10.0.0</version><l><e ver="2.0.0.0" download="u">x</e></l></u>)",
                 usUpdateFound, "u", {"x"}},
        WalkCase{"three-part version never means up to date", {2, 1, 0, 7},
                 R"(<u><version>2.1.0</version><l><e ver="2.0.0.0" download="u">x</e></l></u>)",
                 usUpdateFound, "u", {"x"}},
        WalkCase{"no version element still offers packages", {2, 0, 0, 0},
                 R"(<u><l><e ver="1.0.0.0" download="u">x</e></l></u>)", usUpdateFound, "u", {"x"}},
        WalkCase{"root without children", {2, 0, 0, 0}, "<u/>", usNotSupported, "", {}},
        WalkCase{"list with an empty first entry is skipped whole", {2, 0, 0, 0},
                 R"(<u><l><e ver="1.0.0.0" download="skipped"/><e ver="1.0.0.0" download="no">x</e></l>
                    <m><e ver="1.0.0.0" download="taken">y</e></m></u>)",
                 usUpdateFound, "taken", {"y"}},
        WalkCase{"version after a list is reached only when the list offers nothing", {2, 0, 0, 0},
                 R"(<u><l><e ver="2.0.0.0" download="first">x</e></l><version>2.0.0.0</version></u>)",
                 usUpdateFound, "first", {"x"}},
        WalkCase{"trailing comma gives an empty third name", {2, 0, 0, 0},
                 R"(<u><l><e ver="1.0.0.0" download="u">a.dll,b.dll,</e></l></u>)", usUpdateFound, "u",
                 {"a.dll", "b.dll", ""}},
        WalkCase{"a blank after a comma stays with the next name", {2, 0, 0, 0},
                 R"(<u><l><e ver="1.0.0.0" download="u">a.dll, b.dll</e></l></u>)", usUpdateFound, "u",
                 {"a.dll", " b.dll"}},
        WalkCase{"chosen entry without text: empty list", {2, 0, 0, 0},
                 R"(<u><l><e ver="9.0.0.0" download="n">x</e><e ver="1.0.0.0" download="u"/></l></u>)",
                 usUpdateFound, "u", {}},
        WalkCase{"chosen entry without download: empty URL", {2, 0, 0, 0},
                 R"(<u><l><e ver="1.0.0.0">x</e></l></u>)", usUpdateFound, "", {"x"}},
        WalkCase{"CDATA text counts as the text", {2, 0, 0, 0},
                 R"(<u><l><e ver="1.0.0.0" download="u"><![CDATA[a&b]]></e></l></u>)", usUpdateFound, "u",
                 {"a&b"}},
        WalkCase{"not well formed", {2, 0, 0, 0}, "<u><version>2.0.0.0</version>", usServerUnreachable,
                 "", {}},
        WalkCase{"not XML at all", {2, 0, 0, 0}, "<html", usServerUnreachable, "", {}},
        WalkCase{"empty body", {2, 0, 0, 0}, "", usServerUnreachable, "", {}},
        WalkCase{"empty version element does not fit", {2, 0, 0, 0},
                 "<u><version/><l><e ver=\"1.0.0.0\" download=\"u\">x</e></l></u>", usServerUnreachable,
                 "", {}},
        WalkCase{"version element with a child element does not fit", {2, 0, 0, 0},
                 "<u><version>2<b/></version></u>", usServerUnreachable, "", {}},
        WalkCase{"empty element under the root does not fit", {2, 0, 0, 0},
                 "<u><l/><m><e ver=\"1.0.0.0\" download=\"u\">x</e></m></u>", usServerUnreachable, "",
                 {}},
        WalkCase{"text under the root does not fit", {2, 0, 0, 0}, "<u>hello</u>", usServerUnreachable,
                 "", {}},
        WalkCase{"entry without ver does not fit", {2, 0, 0, 0},
                 "<u><l><e download=\"u\">x</e></l></u>", usServerUnreachable, "", {}},
        WalkCase{"text among entries does not fit", {2, 0, 0, 0},
                 "<u><l><e ver=\"9.0.0.0\">x</e>loose</l></u>", usServerUnreachable, "", {}},
        WalkCase{"chosen entry with an element inside does not fit", {2, 0, 0, 0},
                 "<u><l><e ver=\"1.0.0.0\" download=\"u\">a<b/></e></l></u>", usServerUnreachable, "",
                 {}},
        WalkCase{"version part that is no number does not fit", {2, 0, 0, 0},
                 "<u><version>2.0.x.0</version></u>", usServerUnreachable, "", {}},
        WalkCase{"decision before a misfit stands", {2, 0, 0, 0},
                 "<u><version>1.0.0.0</version><l/></u>", usUpToDate, "", {}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return "case" + std::to_string(info.index); });

} // namespace
