#include "client/upload/file_types.h"
#include "client/upload/upload_answer.h"
#include "client/upload/upload_body.h"
#include "client/upload/upload_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(IsNotNeedUpdate, OnlyExactListedExtensionsGoToTheServer) {
    const std::pair<std::u16string, bool> cases[] = {
        {u"/home/u/CV.DOCX", false},
        {u"C:\\resumes\\cv.doc", false},
        {u"/x/a.htm", false}, {u"/x/a.html", false}, {u"/x/a.shtml", false},
        {u"/x/a.mht", false}, {u"/x/a.pdf", false}, {u"/x/a.txt", false},
        {u"/x/a.xls", false}, {u"/x/a.xlsx", false},
        {u"/x/photo.jpg", true},
        {u"/x/notes", true},                 // no extension
        {u"/x/cv.doc.zip", true},            // last dot counts
        {u"/x/a.do", true}, {u"/x/a.docm", true},
        {u"/x/dir.doc/readme", true},        // the dot is before the last "/"
        {u"C:\\dir.pdf\\readme", true},      // ... or the last "\"
        {u"D:cv", true},
        {u"/x/简历.Pdf", false},
        {u"/x/a.", true},
    };
    for (const auto& [path, notNeeded] : cases)
        EXPECT_EQ(kv::isNotNeedUpdate(path), notNeeded) << std::string(path.begin(), path.end());
}

TEST(UploadAddress, RootOfThePagesOwnHost) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://192.168.1.5/login", "http://192.168.1.5/resume/uploadsave2"},
        {"http://srv:8080/sub/dir/index.php?x=1", "http://srv:8080/resume/uploadsave2"},
        {"http://srv:8080", "http://srv:8080/resume/uploadsave2"},
        {"https://srv/app/", "https://srv/resume/uploadsave2"},
        {"about:blank", ""},
        {"", ""},
    };
    for (const auto& [page, address] : cases)
        EXPECT_EQ(kv::TZxUploadFile::uploadAddress(page), address) << page;
}

struct TempFile {
    fs::path path;
    TempFile(const std::string& name, const std::string& content) {
        char tmpl[] = "/tmp/kv-upload-XXXXXX";
        path = fs::path(mkdtemp(tmpl)) / fs::u8path(name);
        std::ofstream(path, std::ios::binary) << content;
    }
    ~TempFile() { fs::remove_all(path.parent_path()); }
};

TEST(UploadBody, ByteForByteWithNonAsciiPath) {
    const std::string content("%PDF\r\n\0\xFF", 8);
    TempFile file("简历 1.pdf", content);
    const std::u16string path = file.path.u16string();
    const std::string pathUtf8 = file.path.string();
    const std::string frame = "zxiframe0123456789ABCDEF0123456789ABCDEF";
    const std::string expected =
        "------WebKit\r\n"
        "Content-Disposition: form-data; name=\"key\"\r\n"
        "\r\n" + frame + "\r\n------WebKit\r\n"
        "Content-Disposition: form-data; name=\"files\"; filename=" + pathUtf8 + "\r\n"
        "\r\n" + content + "\r\n------WebKit--\r\n";
    EXPECT_EQ(kv::TZxUploadFile::buildBody(frame, path), expected);
    EXPECT_EQ(kv::TZxUploadFile::contentType(), "multipart/form-data; boundary=----WebKit");
}

TEST(UploadBody, LastFlagChoosesTheClosingDelimiter) {
    EXPECT_EQ(kv::TZxUploadFile::buildFieldPart("a", "b", true),
              "------WebKit\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n------WebKit--\r\n");
}

TEST(UploadBody, UnreadableFileThrows) {
    EXPECT_THROW(kv::TZxUploadFile::buildFilePart(u"/nonexistent/cv.doc", true), std::runtime_error);
    EXPECT_THROW(kv::TZxUploadFile::buildFilePart(u"", true), std::runtime_error);
    EXPECT_THROW(kv::TZxUploadFile::buildFilePart(u"/tmp", true), std::runtime_error);
}

struct AnswerCase {
    std::string source;
    bool parsed;
    std::string status, message, frame, key;
};

TEST(UploadAnswer, ParsesTheEngineSerialisedText) {
    const std::string k = "0123456789ABCDEF0123456789ABCDEF";
    const std::string pre = "<html><head></head><body><pre style=\"word-wrap: break-word;\">\"";
    const AnswerCase cases[] = {
        {pre + "1|ok|zxiframe" + k + "\"</pre></body></html>", true, "1", "ok", "zxiframe" + k, k},
        {pre + "0|bad &amp;amp; worse|zxiframe" + k + "\"</pre>", true, "0", "bad &", "zxiframe" + k, k},
        {pre + "-1|x|zxiframe" + k + "\"", true, "-1", "x", "zxiframe" + k, k},
        {pre + "|m|zxiframe" + k + "\"", true, "", "m", "zxiframe" + k, k},   // empty status
        {"X1|m|zxiframeAB\"", true, "1", "m", "zxiframeAB", "AB"},            // no >" marker
        {pre + "1|m|noquote", true, "1", "m", "", ""},
        {"<html>login page</html>", false, "", "", "", ""},
        {pre + "1|a|b|c\"", false, "", "", "", ""},
    };
    for (const auto& c : cases) {
        const auto answer = kv::parseUploadAnswer(c.source);
        ASSERT_EQ(answer.has_value(), c.parsed) << c.source;
        if (!answer)
            continue;
        EXPECT_EQ(answer->status, c.status) << c.source;
        EXPECT_EQ(answer->message, c.message) << c.source;
        EXPECT_EQ(answer->frameName, c.frame) << c.source;
        EXPECT_EQ(answer->key, c.key) << c.source;
    }
    for (const std::string status : {"0", "-1"})
        EXPECT_TRUE((kv::UploadAnswer{status, "", "", ""}.failed())) << status;
    for (const std::string status : {"", "1", "2", "00"})
        EXPECT_FALSE((kv::UploadAnswer{status, "", "", ""}.failed())) << status;
}

TEST(UploadMap, KeysAreASortedCopyAndPutReplaces) {
    kv::UploadMap map;
    map.put("B", {0, u"/b", u""});
    map.put("A", {0, u"/a", u""});
    map.put("B", {0, u"/b2", u""});
    const auto keys = map.keys();
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "B"}));
    map.remove("A");
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(map.find("B")->FilePath, u"/b2");
    EXPECT_EQ(map.find("A"), nullptr);
}

} // namespace
