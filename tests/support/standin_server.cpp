#include "tests/support/standin_server.h"

#include "tests/support/standin_launch.h"

#include <cstdlib>
#include <curl/curl.h>

namespace kv::test {

namespace {

// libcurl write callback. It appends each chunk to the std::string given through CURLOPT_WRITEDATA
// and returns size * count, because any other count makes curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Uses one easy handle per request: a null postBody makes a GET and a non-null one a POST.
// Reply.status stays 0 when curl fails, for example when nothing answers or the timeout passes.
StandinServer::Reply perform(const std::string& url, const std::string* postBody) {
    StandinServer::Reply reply;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->data());
        // The explicit size sends bodies that contain zero bytes whole, which putFile needs for
        // binary content.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
    }
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(curl);
    return reply;
}

} // namespace

// curl_easy_escape needs a handle, which is the only reason one is created. It percent-encodes
// everything but unreserved characters, so "a b&c" becomes "a%20b%26c".
std::string urlEncode(const std::string& text) {
    CURL* curl = curl_easy_init();
    char* out = curl_easy_escape(curl, text.data(), static_cast<int>(text.size()));
    std::string result(out);
    curl_free(out);
    curl_easy_cleanup(curl);
    return result;
}

std::string StandinServer::scriptPath() {
    // Checked in this order: a full script path, then the source tree plus the relative path, then
    // the relative path resolved from the working directory.
    if (const char* s = std::getenv("KELVARA_STANDIN"))
        return s;
    if (const char* src = std::getenv("KELVARA_SOURCE_DIR"))
        return std::string(src) + "/tests/standin/standin.py";
    return "tests/standin/standin.py";
}

StandinServer::StandinServer() {
    const StandinProcess process = startStandin(scriptPath());
    pid_ = process.pid;
    port_ = process.port;
}

StandinServer::~StandinServer() {
    stopStandin({pid_, port_});
}

std::string StandinServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

StandinServer::Reply StandinServer::get(const std::string& path) const {
    return perform(url(path), nullptr);
}

StandinServer::Reply StandinServer::post(const std::string& path, const std::string& body) const {
    return perform(url(path), &body);
}

void StandinServer::reset() const {
    post("/_standin/reset", "");
}

void StandinServer::setSwitch(const std::string& name, const std::string& value) const {
    // Encoding both parts keeps an "&" or "=" inside a name or value from splitting the query.
    post("/_standin/switch?" + urlEncode(name) + "=" + urlEncode(value), "");
}

void StandinServer::putFile(const std::string& path, const std::string& bytes,
                            const std::string& contentType) const {
    post("/_standin/file?path=" + urlEncode(path) + "&type=" + urlEncode(contentType), bytes);
}

std::string StandinServer::lastHeader(const std::string& path, const std::string& name) const {
    const Reply r =
        get("/_standin/last-header?path=" + urlEncode(path) + "&name=" + urlEncode(name));
    // Any status other than 200 gives "", so an absent header and a failed request read alike.
    return r.status == 200 ? r.body : std::string();
}

std::string StandinServer::lastBody(const std::string& path) const {
    return get("/_standin/last-body?path=" + urlEncode(path)).body;
}

int StandinServer::requestCount(const std::string& path) const {
    // atoi yields 0 for an empty or non-numeric body, so a failed request reads as zero requests.
    return std::atoi(get("/_standin/count?path=" + urlEncode(path)).body.c_str());
}

std::string StandinServer::requestsJson() const {
    return get("/_standin/requests").body;
}

} // namespace kv::test
