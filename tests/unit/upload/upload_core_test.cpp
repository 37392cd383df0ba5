/*
 * These tests cover the upload helpers that can run without a page. They check which paths are
 * skipped by extension, the upload address built from a page's URL, and the multipart body built
 * from a frame name and a file. They also check how the server's answer text is parsed and how the
 * record map orders and replaces its entries. TempFile gives each test file a fresh temporary
 * folder of its own and removes it afterwards. multipartParts and boundaryOf split a body the way
 * a receiving server would, so the body tests check both the exact bytes and what a reader would
 * make of them.
 */
#include "client/upload/file_types.h"
#include "client/upload/upload_answer.h"
#include "client/upload/upload_body.h"
#include "client/upload/upload_record.h"
#include "tests/unit/upload/pipe_guard.h"
#include "tests/unit/upload/temp_folder.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

// false means the path is sent. The cases show that only the text after the last dot counts,
// letter case aside (CV.DOCX, Pdf), and only when that dot comes after the last "/" or "\"; "a."
// has an empty extension and is skipped.
TEST(IsNotNeedUpdate, OnlyExactListedExtensionsGoToTheServer) {
    const std::pair<std::u16string, bool> cases[] = {
        {u"/home/u/CV.DOCX", false},
        {u"C:\\resumes\\cv.doc", false},
        {u"/x/a.htm", false},
        {u"/x/a.html", false},
        {u"/x/a.shtml", false},
        {u"/x/a.mht", false},
        {u"/x/a.pdf", false},
        {u"/x/a.txt", false},
        {u"/x/a.xls", false},
        {u"/x/a.xlsx", false},
        {u"/x/photo.jpg", true},
        {u"/x/notes", true},      // no extension
        {u"/x/cv.doc.zip", true}, // last dot counts
        {u"/x/a.do", true},
        {u"/x/a.docm", true},
        {u"/x/dir.doc/readme", true},   // the dot is before the last "/"
        {u"C:\\dir.pdf\\readme", true}, // ... or the last "\"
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

// Each TempFile owns the fresh folder its file sits in, so the name can be anything and the
// destructor removes the whole folder. The file is written in binary mode, so CR LF and NUL bytes
// reach it unchanged.
struct TempFile {
    fs::path path;
    TempFile(const std::string& name, const std::string& content) {
        path = upload_test::makeTempFolder("kv-upload-") / fs::u8path(name);
        std::ofstream(path, std::ios::binary) << content;
    }
    ~TempFile() { fs::remove_all(path.parent_path()); }
};

TEST(UploadBody, ByteForByteWithNonAsciiPath) {
    // The length 8 is passed so the embedded NUL and the byte after it stay in the string;
    // construction from the bare literal would stop at the NUL.
    const std::string content("%PDF\r\n\0\xFF", 8);
    TempFile file("简历 1.pdf", content);
    const std::u16string path = file.path.u16string();
    const std::string pathUtf8 = file.path.string();
    const std::string frame = "zxiframe0123456789ABCDEF0123456789ABCDEF";
    // The boundary is "----WebKit", so each delimiter line reads "------WebKit" and the last one
    // adds "--". The key part carries the frame name, and the files part puts the full UTF-8 path,
    // unquoted, after filename= and then the raw file bytes.
    const std::string expected = "------WebKit\r\n"
                                 "Content-Disposition: form-data; name=\"key\"\r\n"
                                 "\r\n" +
                                 frame +
                                 "\r\n------WebKit\r\n"
                                 "Content-Disposition: form-data; name=\"files\"; filename=" +
                                 pathUtf8 +
                                 "\r\n"
                                 "\r\n" +
                                 content + "\r\n------WebKit--\r\n";
    EXPECT_EQ(kv::TZxUploadFile::buildBody(frame, path), expected);
    EXPECT_EQ(kv::TZxUploadFile::contentType(), "multipart/form-data; boundary=----WebKit");
}

// With the last flag true, the part ends with the closing delimiter "------WebKit--" rather than
// an opening one.
TEST(UploadBody, LastFlagChoosesTheClosingDelimiter) {
    EXPECT_EQ(kv::TZxUploadFile::buildFieldPart("a", "b", true),
              "------WebKit\r\nContent-Disposition: form-data; "
              "name=\"a\"\r\n\r\nb\r\n------WebKit--\r\n");
}

// A missing file, an empty path and a folder each throw runtime_error instead of giving a part.
TEST(UploadBody, UnreadableFileThrows) {
    EXPECT_THROW(kv::TZxUploadFile::buildFilePart(u"/nonexistent/cv.doc", true),
                 std::runtime_error);
    EXPECT_THROW(kv::TZxUploadFile::buildFilePart(u"", true), std::runtime_error);
    EXPECT_THROW(kv::TZxUploadFile::buildFilePart(u"/tmp", true), std::runtime_error);
}

// What a queued path may name besides a file: each is refused at once, and a
// pipe without a writer must not hold up the caller (opening one for reading
// waits for a writer unless told not to).
TEST(UploadBody, OnlyARegularFileIsRead) {
    // The folder, the pipe and the file all sit in holder's fresh folder and are removed along
    // with it.
    TempFile holder("cv.doc", "x");
    const fs::path folder = holder.path.parent_path() / "folder.doc";
    fs::create_directory(folder);
#ifdef _WIN32
    // Windows keeps pipes out of folders, but a queued path may still name
    // one; nothing is ever written to this one.
    const fs::path pipe = L"\\\\.\\pipe\\kv-upload-" + std::to_wstring(std::random_device()());
    HANDLE server =
        CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // letGo is handed to endsWithoutWaiting. Here it closes the pipe's server handle and marks it
    // closed, so the cleanup at the end does not close it twice.
    const auto letGo = [&server] {
        CloseHandle(server);
        server = INVALID_HANDLE_VALUE;
    };
    const std::pair<fs::path, const char*> cases[] = {
        {folder, "a folder"}, {pipe, "a pipe"}, {"NUL", "a device"}};
#else
    const fs::path pipe = holder.path.parent_path() / "pipe.doc";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const fs::path& letGo = pipe; // its writer end is opened
    const std::pair<fs::path, const char*> cases[] = {
        {folder, "a folder"}, {pipe, "a pipe"}, {"/dev/null", "a device"}};
#endif
    for (const auto& [path, what] : cases) {
        bool threw = false;
        const bool inTime = upload_test::endsWithoutWaiting(
            [&threw, path = path] {
                try {
                    kv::TZxUploadFile::buildFilePart(path.u16string(), true);
                } catch (const std::runtime_error&) {
                    threw = true;
                }
            },
            letGo);
        EXPECT_TRUE(inTime) << what << " held up the caller";
        EXPECT_TRUE(threw) << what << " was read as a resume";
    }
#ifdef _WIN32
    // This closes the server handle only if letGo never ran.
    if (server != INVALID_HANDLE_VALUE)
        CloseHandle(server);
#endif
}

// The parts of a multipart body, as a server splits it at the delimiter: each
// part's header lines, the empty line and its content.
std::vector<std::string> multipartParts(const std::string& body, const std::string& boundary) {
    // CR LF is put in front so that a delimiter at the very start of the body matches the same
    // "\r\n--boundary" pattern as the others. For example, the body
    // "--B\r\nH\r\n\r\nx\r\n--B--\r\n" with boundary "B" gives a single part, "H\r\n\r\nx",
    // because the CR LF before the closing delimiter belongs to that delimiter.
    const std::string delimiter = "\r\n--" + boundary;
    const std::string text = "\r\n" + body;
    std::vector<std::string> parts;
    std::size_t at = text.find(delimiter);
    while (at != std::string::npos) {
        const std::size_t start = at + delimiter.size();
        // The closing delimiter is the one followed by "--". Stopping here keeps whatever comes
        // after it from counting as a part; without a closing delimiter, the last part runs to the
        // end of the body.
        if (text.compare(start, 2, "--") == 0)
            break; // the closing delimiter
        const std::size_t next = text.find(delimiter, start);
        const std::size_t contentStart = start + 2; // the delimiter line's CR LF
        parts.push_back(text.substr(contentStart, next == std::string::npos ? std::string::npos
                                                                            : next - contentStart));
        at = next;
    }
    return parts;
}

// This returns everything after the first "boundary=", or an empty string when there is none.
// Quotes and any later parameters are kept as they are.
std::string boundaryOf(const std::string& contentType) {
    const std::string marker = "boundary=";
    const std::size_t at = contentType.find(marker);
    return at == std::string::npos ? std::string() : contentType.substr(at + marker.size());
}

// When the content holds "------WebKit" at the start of a line, buildRequest must choose a
// boundary that appears nowhere in the file. If that text has no line break before it, or is a
// dash or a letter short, the usual boundary is kept.
TEST(UploadBody, TheBoundaryStaysOutOfTheFile) {
    const std::string frame = "zxiframe0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        std::string content;
        bool usualBoundary;
    };
    const Case cases[] = {
        {"a\r\n------WebKit--\r\nb", false},
        {"------WebKit\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\nforged", false},
        {std::string(1, '\0') + "\r\n------WebKitFormBoundary\r\n", false},
        {"x------WebKit y", true}, // no line break before it: no delimiter
        {"\r\n------WebKi", true},
        {"\r\n-----WebKit", true},
    };
    for (const auto& c : cases) {
        TempFile file("cv.doc", c.content);
        const std::string path = file.path.string();
        const auto request = kv::TZxUploadFile::buildRequest(frame, file.path.u16string());
        const std::string boundary = boundaryOf(request.contentType);
        // The first 12 bytes of the content label any failure.
        const std::string shown = c.content.substr(0, 12);
        EXPECT_EQ(request.contentType, "multipart/form-data; boundary=" + boundary) << shown;
        EXPECT_EQ(boundary == "----WebKit", c.usualBoundary) << shown;
        if (!c.usualBoundary) {
            // Only a changed boundary is checked for absence from the content; the usual one may
            // legitimately appear in it, as in "x------WebKit y".
            EXPECT_EQ(c.content.find(boundary), std::string::npos) << shown;
        }
        const std::string expected =
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\n" + frame +
            "\r\n--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"files\"; filename=" + path + "\r\n\r\n" +
            c.content + "\r\n--" + boundary + "--\r\n";
        EXPECT_EQ(request.body, expected) << shown;
        EXPECT_EQ(request.fileContent(), c.content) << shown; // what the fingerprint is taken of
        // Split at the chosen boundary, the body must give exactly two parts, and the file part's
        // content after its blank line must equal the file bytes, so forged delimiters in the file
        // add no part.
        const auto parts = multipartParts(request.body, boundary);
        ASSERT_EQ(parts.size(), 2u) << shown;
        EXPECT_EQ(parts[1].substr(parts[1].find("\r\n\r\n") + 4), c.content) << shown;
        // Only the length of buildBody's result is compared here, not its bytes.
        EXPECT_EQ(kv::TZxUploadFile::buildBody(frame, file.path.u16string()).size(),
                  expected.size());
    }
}

// A name chosen on a job site ends up in the part's header line: it must not
// end that line or add a parameter.
TEST(UploadBody, TheFileNameCannotAddHeadersOrParameters) {
#ifdef _WIN32 // no line breaks or quotation marks in a Windows file name
    // On Windows only the semicolon is tested; it must come out as %3B. Elsewhere a quote becomes
    // %22, CR becomes %0D and LF becomes %0A, while spaces, ":" and "=" stay as they are.
    const std::string name = "cv; name=key.doc";
    const std::string shown = "cv%3B name=key.doc";
#else
    const std::string name = "cv\"\r\nX-Forged: 1; name=\"key\n.doc";
    const std::string shown = "cv%22%0D%0AX-Forged: 1%3B name=%22key%0A.doc";
#endif
    TempFile file(name, "resume");
    const std::u8string full = file.path.u8string();
    // The name is ASCII, so cutting its byte count off the UTF-8 path leaves the folder with its
    // trailing separator. Only the name part is expected in escaped form.
    const std::string folder(full.begin(), full.end() - name.size()); // with its separator
    const std::string frame = "zxiframe0123456789ABCDEF0123456789ABCDEF";
    const std::string body = kv::TZxUploadFile::buildBody(frame, file.path.u16string());
    EXPECT_EQ(body,
              "------WebKit\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\n" + frame +
                  "\r\n------WebKit\r\nContent-Disposition: form-data; name=\"files\"; filename=" +
                  folder + shown + "\r\n\r\nresume\r\n------WebKit--\r\n");
    const auto parts = multipartParts(body, "----WebKit");
    ASSERT_EQ(parts.size(), 2u);
    const std::string head = parts[1].substr(0, parts[1].find("\r\n\r\n"));
    // The file part's header block must hold no line feed and exactly two ';': the one after
    // form-data and the one before filename.
    EXPECT_EQ(head.find('\n'), std::string::npos);
    EXPECT_EQ(std::count(head.begin(), head.end(), ';'), 2);
}

struct AnswerCase {
    std::string source;
    bool parsed;
    std::string status, message, frame, key;
};

// An answer is "status|message|frame" between quotation marks. The message is cut at the first
// "&amp", so "a&b&amp;c" gives "a&b&". The key is the frame name after "zxiframe", and with no
// closing quote both the frame and the key are empty. The status must be whole digits with at most
// one leading '-', and a fourth field rejects the answer.
TEST(UploadAnswer, ParsesTheEngineSerialisedText) {
    const std::string k = "0123456789ABCDEF0123456789ABCDEF";
    const std::string pre = "<html><head></head><body><pre style=\"word-wrap: break-word;\">\"";
    const AnswerCase cases[] = {
        {pre + "1|ok|zxiframe" + k + "\"</pre></body></html>", true, "1", "ok", "zxiframe" + k, k},
        {pre + "0|bad &amp;amp; worse|zxiframe" + k + "\"</pre>", true, "0", "bad &",
         "zxiframe" + k, k},
        {pre + "-1|x|zxiframe" + k + "\"", true, "-1", "x", "zxiframe" + k, k},
        {"X1|m|zxiframeAB\"", true, "1", "m", "zxiframeAB", "AB"}, // no >" marker
        {pre + "1|m|noquote", true, "1", "m", "", ""},
        {pre + "12|m|zxiframe" + k + "\"", true, "12", "m", "zxiframe" + k, k},
        // "amp" alone is part of a word; only "&amp" ends the message.
        {pre + "1|example resume|zxiframe" + k + "\"", true, "1", "example resume", "zxiframe" + k,
         k},
        {pre + "1|a&b&amp;c|zxiframe" + k + "\"", true, "1", "a&b&", "zxiframe" + k, k},
        {"<html>login page</html>", false, "", "", "", ""},
        {pre + "1|a|b|c\"", false, "", "", "", ""},
        // Not the described form: the status is no whole number.
        {pre + "|m|zxiframe" + k + "\"", false, "", "", "", ""}, // empty status
        {"<html><head></head><body><pre style=\"word-wrap: break-word;\">0|taken|zxiframe" + k +
             "\"</pre></body></html>",
         false, "", "", "", ""}, // an answer without its leading quotation mark
        {"<html><body><h1>500 Internal Server Error</h1><p>a|b|zxiframe" + k +
             "\"</p></body></html>",
         false, "", "", "", ""}, // an error page that happens to hold two "|"
        {pre + "ok|m|zxiframe" + k + "\"", false, "", "", "", ""},
        {pre + "1 |m|zxiframe" + k + "\"", false, "", "", "", ""},
        {pre + "-|m|zxiframe" + k + "\"", false, "", "", "", ""},
        {pre + "--1|m|zxiframe" + k + "\"", false, "", "", "", ""},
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
    // The status is judged as text: "0" and "-1" are failures, but "00" and "-2" are not.
    for (const std::string status : {"0", "-1"})
        EXPECT_TRUE((kv::UploadAnswer{status, "", "", ""}.failed())) << status;
    for (const std::string status : {"1", "2", "00", "-2"})
        EXPECT_FALSE((kv::UploadAnswer{status, "", "", ""}.failed())) << status;
}

// put on an existing key replaces its record. keys() returns a sorted copy that later removals
// leave alone, and find gives nullptr for a key that is absent.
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
