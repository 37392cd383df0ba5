#include "updater/core/package_transfer.h"

#include "updater/core/package_file.h"

#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <string_view>

namespace kv::updater {

namespace {

struct Transfer {
    Transfer(const TransferNotifications& n, PackageFile& f) : notify(n), file(f) {}
    const TransferNotifications& notify;
    PackageFile& file;
    long status = 0;
    std::int64_t announced = -1;
    bool chunked = false;
    bool bodyStarted = false;
    bool beginFailed = false;
    bool writeFailed = false;
    std::string beginError;
    std::int64_t received = 0;

    bool passesThrough() const { return status >= 300; }
};

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Header names are ASCII; no locale decides their case.
bool startsWithNoCase(const char* line, size_t n, std::string_view prefix) {
    if (n < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(line[i]) != lowerAscii(prefix[i]))
            return false;
    return true;
}

std::string headerValue(const char* line, size_t n, size_t nameLength) {
    std::string value(line + nameLength, n - nameLength);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    const size_t start = value.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : value.substr(start);
}

size_t onHeader(char* line, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (startsWithNoCase(line, n, "HTTP/")) {
        // A new response (an interim 1xx comes before the final one).
        const char* blank = static_cast<const char*>(std::memchr(line, ' ', n));
        t.status = blank ? std::strtol(blank + 1, nullptr, 10) : 0;
        t.announced = -1;
        t.chunked = false;
    } else if (startsWithNoCase(line, n, "Content-Length:")) {
        const std::string v = headerValue(line, n, 15);
        char* endp = nullptr;
        const long long length = std::strtoll(v.c_str(), &endp, 10);
        if (!v.empty() && endp && *endp == '\0' && length >= 0)
            t.announced = length;
    } else if (startsWithNoCase(line, n, "Transfer-Encoding:")) {
        t.chunked = headerValue(line, n, 18).find("chunked") != std::string::npos;
    } else if ((n == 2 && line[0] == '\r') || (n == 1 && line[0] == '\n')) {
        if (t.status >= 100 && t.status < 200)
            return n;
        // The headers are complete: the body starts here.
        t.bodyStarted = true;
        const std::int64_t total = (t.chunked || t.announced < 0) ? 0 : t.announced;
        try {
            if (t.notify.begin)
                t.notify.begin(total);
        } catch (const std::exception& e) {
            t.beginFailed = true;
            t.beginError = e.what();
            return 0;
        }
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t.passesThrough() && !t.file.write(data, n)) {
        t.writeFailed = true;
        return 0;
    }
    t.received += static_cast<std::int64_t>(n);
    if (t.notify.progress)
        t.notify.progress(t.received);
    return n;
}

int onTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    return (t.notify.abandoned && t.notify.abandoned()) ? 1 : 0;
}

} // namespace

TransferOutcome transferPackage(const std::string& url, const std::string& packagePath,
                                const TransferNotifications& notify) {
    TransferOutcome outcome;
    PackageFile file(packagePath);
    if (!file.isOpen()) {
        outcome.error = "cannot create " + packagePath + ": " + file.error();
        return outcome;
    }
    Transfer t(notify, file);
    CURL* curl = curl_easy_init();
    if (!curl) {
        outcome.error = "no HTTP client";
        return outcome;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 64L * 1024);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTick);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    const bool closed = file.close();

    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        outcome.abandoned = true;
        outcome.error = "abandoned";
        return outcome;
    }
    if (t.beginFailed) {
        outcome.error = "no usable announced length: " + t.beginError;
        return outcome;
    }
    if (!t.bodyStarted) {
        outcome.error = curl_easy_strerror(rc);
        return outcome;
    }
    if (notify.end)
        notify.end();
    if (t.writeFailed || !closed) {
        outcome.error = "cannot write " + packagePath;
    } else if (t.passesThrough()) {
        outcome.error = "HTTP status " + std::to_string(t.status);
    } else if (rc != CURLE_OK && rc != CURLE_PARTIAL_FILE) {
        outcome.error = curl_easy_strerror(rc);
    } else {
        outcome.ok = true;
    }
    return outcome;
}

} // namespace kv::updater
