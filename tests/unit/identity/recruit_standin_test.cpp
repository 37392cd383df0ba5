// The recruitment server of the stand-in plays the contract that the client's
// upload and GUI tests rely on; a broken stand-in would let those pass or fail
// for the wrong reason.
#include "tests/support/standin_server.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

namespace {

struct Answer {
    long status = 0;
    std::string headers;
    std::string body;
};

size_t append(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One request, redirects not followed. form: url-encoded POST body; mime: multipart fields.
Answer request(const std::string& url, const std::string* form = nullptr,
               const std::vector<std::pair<std::string, std::string>>* mime = nullptr,
               const std::string& cookie = "") {
    Answer answer;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    if (!cookie.empty())
        curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
    if (form)
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form->c_str());
    curl_mime* parts = nullptr;
    if (mime) {
        parts = curl_mime_init(curl);
        for (const auto& [name, value] : *mime) {
            curl_mimepart* part = curl_mime_addpart(parts);
            curl_mime_name(part, name.c_str());
            curl_mime_data(part, value.data(), value.size());
            if (name == "files")
                curl_mime_filename(part, "resume.doc");
        }
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, parts);
    }
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_mime_free(parts);
    curl_easy_cleanup(curl);
    return answer;
}

std::string headerValue(const std::string& headers, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    const auto at = headers.find(key);
    if (at == std::string::npos)
        return {};
    const auto start = at + key.size();
    return headers.substr(start, headers.find("\r\n", start) - start);
}

class RecruitStandin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new kv::test::StandinServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { server_->reset(); }

    // Logs in and returns the "session=..." cookie.
    static std::string logIn() {
        const std::string form = "user=demo&password=demo";
        const Answer login = request(server_->url("/login"), &form);
        EXPECT_EQ(login.status, 302);
        EXPECT_EQ(headerValue(login.headers, "Location").rfind("/main", 0), 0u) << login.headers;
        const std::string setCookie = headerValue(login.headers, "Set-Cookie");
        return setCookie.substr(0, setCookie.find(';'));
    }

    static kv::test::StandinServer* server_;
};

kv::test::StandinServer* RecruitStandin::server_ = nullptr;

TEST_F(RecruitStandin, LoginLeadsToThePageWithTheHiddenFrame) {
    EXPECT_EQ(request(server_->url("/main")).status, 302); // not logged in
    const std::string cookie = logIn();
    ASSERT_EQ(cookie.rfind("session=", 0), 0u);
    const Answer page = request(server_->url("/main?user=demo"), nullptr, nullptr, cookie);
    EXPECT_EQ(page.status, 200);
    for (const char* piece : {"name=\"zxhiddeniframe\"", "function addzxiframe(name)", "function delzxiframe(name)",
                              "function showclientupload()", "/showclientupload-called"})
        EXPECT_NE(page.body.find(piece), std::string::npos) << piece;

    const Answer logout = request(server_->url("/logout"), nullptr, nullptr, cookie);
    EXPECT_EQ(logout.status, 302);
    EXPECT_EQ(request(server_->url("/main"), nullptr, nullptr, cookie).status, 302);
}

TEST_F(RecruitStandin, WrongFrameSwitchRenamesTheCreatedFrame) {
    const std::string cookie = logIn();
    EXPECT_NE(request(server_->url("/main"), nullptr, nullptr, cookie).body.find("f.name = name;"), std::string::npos);
    server_->setSwitch("recruit_frame", "wrong");
    EXPECT_NE(request(server_->url("/main"), nullptr, nullptr, cookie).body.find("f.name = \"wrong_\" + name;"),
              std::string::npos);
}

TEST_F(RecruitStandin, UploadAnswersWithStatusMessageAndKey) {
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"key", "A1b2C3d4E5f6A1b2C3d4E5f6A1b2C3d4E5f6A1b2"}, {"files", std::string("resume\0bytes", 12)}};
    struct Case {
        std::vector<std::pair<std::string, std::string>> switches;
        std::string answer;
    };
    const Case cases[] = {
        {{}, "\"1|ok|A1b2C3d4E5f6A1b2C3d4E5f6A1b2C3d4E5f6A1b2\""},
        {{{"recruit_upload_status", "-1"}, {"recruit_upload_message", "简历重复"}},
         "\"-1|简历重复|A1b2C3d4E5f6A1b2C3d4E5f6A1b2C3d4E5f6A1b2\""},
        {{{"recruit_answer", "two_pieces"}}, "\"1|ok\""},
        {{{"recruit_answer", "wrong_key"}}, "\"1|ok|wrongA1b2C3d4E5f6A1b2C3d4E5f6A1b2C3d4E5f6A1b2\""},
    };
    for (const auto& c : cases) {
        server_->reset();
        for (const auto& [name, value] : c.switches)
            server_->setSwitch(name, value);
        const Answer answer = request(server_->url("/resume/uploadsave2"), nullptr, &fields);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, c.answer);
        EXPECT_EQ(headerValue(answer.headers, "Content-Type").rfind("text/plain", 0), 0u);
        // The whole body is recorded, the file's bytes included.
        EXPECT_NE(server_->lastBody("/resume/uploadsave2").find(std::string("resume\0bytes", 12)), std::string::npos);
    }
}

TEST_F(RecruitStandin, ShowClientUploadIsCounted) {
    const std::string kEmptyForm;
    EXPECT_EQ(request(server_->url("/showclientupload-called"), &kEmptyForm).status, 200);
    EXPECT_EQ(server_->requestCount("/showclientupload-called"), 1);
}

} // namespace
