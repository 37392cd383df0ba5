// The window's screen: newest download first, a state filter, a literal
// search in the file name, and paging that neither skips nor repeats a row.
#include "client/history/history_store.h"
#include "history_fixture.h"

#include <gtest/gtest.h>

namespace kv::history {
namespace {

// One row to insert: its path, its download time, and the state it is given afterwards.
struct Stored {
    std::string path;
    std::int64_t at;
    UploadState state;
};

// Two rows share a download time: the later row must come first.
const Stored kRows[] = {
    {"/d/简历_张三.docx", 100, UploadState::Succeeded},
    {"/d/CV.DOCX", 300, UploadState::Failed},
    {"/d/100%_offer.pdf", 200, UploadState::Queued},
    {"/home/简历库/abc.doc", 300, UploadState::Succeeded},
    {"/d/a_c.doc", 50, UploadState::DownloadOnly},
    {"/d/back\\slash.txt", 400, UploadState::Failed},
    {"/d/张三简历.pdf", 250, UploadState::Succeeded},
    {"/d/x%y.doc", 10, UploadState::Queued},
};

struct Case {
    const char* what;
    HistoryFilter filter;
    std::vector<std::string> names; // in the expected order
};

// Names are listed newest first. At the shared time 300, abc.doc, added later, stands before
// CV.DOCX. The searches show that the percent sign, underscore and backslash match only
// themselves, and that ASCII letters match in either case.
const Case kCases[] = {
    {"everything",
     {},
     {"back\\slash.txt", "abc.doc", "CV.DOCX", "张三简历.pdf", "100%_offer.pdf", "简历_张三.docx",
      "a_c.doc", "x%y.doc"}},
    {"one state", {UploadState::Succeeded, ""}, {"abc.doc", "张三简历.pdf", "简历_张三.docx"}},
    {"a state no row has", {UploadState::WaitingLogin, ""}, {}},
    {"Chinese, in the name only", {std::nullopt, "简历"}, {"张三简历.pdf", "简历_张三.docx"}},
    {"ASCII letters in either case", {std::nullopt, "docx"}, {"CV.DOCX", "简历_张三.docx"}},
    {"a percent sign is a percent sign", {std::nullopt, "%"}, {"100%_offer.pdf", "x%y.doc"}},
    {"an underscore is an underscore",
     {std::nullopt, "_"},
     {"100%_offer.pdf", "简历_张三.docx", "a_c.doc"}},
    {"an underscore matches no other character", {std::nullopt, "a_c"}, {"a_c.doc"}},
    {"the escape character itself", {std::nullopt, "\\"}, {"back\\slash.txt"}},
    {"state and search", {UploadState::Failed, "cv"}, {"CV.DOCX"}},
    {"state and a literal percent", {UploadState::Queued, "%"}, {"100%_offer.pdf", "x%y.doc"}},
    {"nothing found", {std::nullopt, "不存在"}, {}},
};

std::vector<std::string> names(const std::vector<HistoryRow>& rows) {
    std::vector<std::string> list;
    for (const auto& row : rows)
        list.push_back(row.fileName);
    return list;
}

TEST(HistoryPaging, NewestFirstWithFilterAndLiteralSearch) {
    test::TempFolder folder;
    HistoryStore store(folder.file("upload_history.db"));
    for (const auto& stored : kRows) {
        // Every row goes in Queued and then gets its state, one time unit after its download.
        const auto id = store.addDownload(test::download(stored.path, "", stored.at));
        store.setState(id, stored.state, "", stored.at + 1);
    }

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // A page of 100 covers every row, so it must equal the full list, and the count must agree
        // with it.
        EXPECT_EQ(names(store.page(c.filter, 0, 100)), c.names);
        EXPECT_EQ(store.count(c.filter), static_cast<std::int64_t>(c.names.size()));
        // Pages of two, walked to the end, give the same rows once each.
        std::vector<std::string> walked;
        // Walks pages of two until an empty one. If ties were ordered differently from one page to
        // the next, a name would show up skipped or repeated.
        for (std::int64_t offset = 0;; offset += 2) {
            const auto page = names(store.page(c.filter, offset, 2));
            EXPECT_LE(page.size(), 2u);
            if (page.empty())
                break;
            walked.insert(walked.end(), page.begin(), page.end());
        }
        EXPECT_EQ(walked, c.names);
    }
    // A page size of zero returns no rows.
    EXPECT_TRUE(store.page({}, 0, 0).empty());
}

} // namespace
} // namespace kv::history
