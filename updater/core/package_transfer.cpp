/*
 * Downloads a package over plain HTTP with curl into a PackageFile, enforcing size limits as the
 * body streams and hashing what is written. A Transfer object on transferPackage's stack is shared
 * by the three curl callbacks through their user pointer: onHeader tracks each response's status
 * and length and, at the end of the final headers, calls begin and checks the announced length;
 * onBody applies the byte limit, writes, hashes and reports progress; onTick polls for
 * abandonment. After curl returns, transferPackage maps that state and curl's code to one
 * TransferOutcome, checking causes in a fixed order.
 */
#include "updater/core/package_transfer.h"

#include "updater/core/package_file.h"

#include "common/net/proxy_attempts.h"
#include "common/text/hex_text.h"

#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <nettle/sha2.h>
#include <string_view>

namespace kv::updater {

namespace {

// State the callbacks fill while curl runs and transferPackage reads once curl has returned.
struct Transfer {
    Transfer(const TransferNotifications& n, const TransferLimits& l, PackageFile& f)
        : notify(n), limits(l), file(f) {
        sha256_init(&hash);
    }
    const TransferNotifications& notify;
    const TransferLimits& limits;
    PackageFile& file;
    // Only a signed package is hashed; an unsigned one has nothing to match.
    const bool hashing = !limits.sha256.empty();
    sha256_ctx hash;
    // A limit met while the body streams: the transfer stops there.
    std::optional<TransferResult> stopped;
    std::string stopReason;
    long status = 0;
    // The current response's Content-Length, -1 while none has been seen; reset at each status
    // line.
    std::int64_t announced = -1;
    bool chunked = false;
    // Set when the final response's headers end; still false afterwards means no response got that
    // far.
    bool bodyStarted = false;
    bool beginFailed = false;
    bool writeFailed = false;
    std::string beginError;
    // Body bytes so far, of any status; only those with a status below 300 are written and hashed.
    std::int64_t received = 0;

    // Redirects and error statuses: their body is counted and reported but never written.
    bool passesThrough() const { return status >= 300; }
    // A signed package's exact size is the ceiling; otherwise maxBytes.
    std::uint64_t limit() const { return limits.exactSize ? *limits.exactSize : limits.maxBytes; }
    void stop(TransferResult result, std::string reason) {
        stopped = result;
        stopReason = std::move(reason);
    }
};



char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Header names are ASCII; no locale decides their case.
bool startsWithNoCase(const char* line, size_t n, std::string_view prefix) {
    // Compares only the first prefix.size() bytes, so "content-length:" matches "Content-Length:
    // 12\r\n"; a shorter line never matches.
    if (n < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(line[i]) != lowerAscii(prefix[i]))
            return false;
    return true;
}

// "Content-Length:  512\r\n" with nameLength 15 gives "512": trailing CR, LF and spaces are cut,
// leading blanks and tabs skipped.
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
        // "HTTP/1.1 200 OK" gives 200; a line without a space gives 0.
        t.status = blank ? std::strtol(blank + 1, nullptr, 10) : 0;
        // Length and encoding belong to one response, so an interim response's values cannot leak
        // into the final one.
        t.announced = -1;
        t.chunked = false;
    } else if (startsWithNoCase(line, n, "Content-Length:")) {
        const std::string v = headerValue(line, n, 15);
        char* endp = nullptr;
        const long long length = std::strtoll(v.c_str(), &endp, 10);
        // Only a value made wholly of digits counts: "12abc" or an empty value leaves the length
        // unknown.
        if (!v.empty() && endp && *endp == '\0' && length >= 0)
            t.announced = length;
    } else if (startsWithNoCase(line, n, "Transfer-Encoding:")) {
        t.chunked = headerValue(line, n, 18).find("chunked") != std::string::npos;
    } else if ((n == 2 && line[0] == '\r') || (n == 1 && line[0] == '\n')) {
        // The blank line after an interim 1xx response: the final response is still to come.
        if (t.status >= 100 && t.status < 200)
            return n;
        // The headers are complete: the body starts here.
        t.bodyStarted = true;
        // Chunked or unannounced gives 0, which below also skips the size checks.
        const std::int64_t announced = (t.chunked || t.announced < 0) ? 0 : t.announced;
        // A signed package's size is known whatever the server says.
        const std::int64_t total =
            t.limits.exactSize ? static_cast<std::int64_t>(*t.limits.exactSize) : announced;
        try {
            if (t.notify.begin)
                t.notify.begin(total);
        } catch (const std::exception& e) {
            t.beginFailed = true;
            t.beginError = e.what();
            // Returning less than n makes curl end the transfer with a write error; beginFailed
            // lets transferPackage tell this apart.
            return 0;
        }
        if (t.passesThrough() || announced == 0)
            return n;
        // A signed 1000 bytes with 1200 announced stops here, before any body byte is written.
        if (t.limits.exactSize && static_cast<std::uint64_t>(announced) != *t.limits.exactSize) {
            t.stop(TransferResult::SizeOrHash, "the server announces " + std::to_string(announced) +
                                                   " bytes, the signed size is " +
                                                   std::to_string(*t.limits.exactSize));
            return 0;
        }
        if (static_cast<std::uint64_t>(announced) > t.limits.maxBytes) {
            t.stop(TransferResult::TooLarge, "the server announces " + std::to_string(announced) +
                                                 " bytes, more than " +
                                                 std::to_string(t.limits.maxBytes));
            return 0;
        }
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t.passesThrough()) {
        // Not a byte beyond the limit reaches the disk.
        if (static_cast<std::uint64_t>(t.received) + n > t.limit()) {
            if (t.limits.exactSize)
                t.stop(TransferResult::SizeOrHash,
                       "more than the signed " + std::to_string(t.limit()) + " bytes");
            else
                t.stop(TransferResult::TooLarge,
                       "more than " + std::to_string(t.limit()) + " bytes");
            return 0;
        }
        if (!t.file.write(data, n)) {
            t.writeFailed = true;
            return 0;
        }
        // Hashed only after a successful write, so the hash covers exactly the bytes in the file.
        if (t.hashing)
            sha256_update(&t.hash, n, reinterpret_cast<const std::uint8_t*>(data));
    }
    // Counted for pass-through bodies too, so progress moves for them.
    t.received += static_cast<std::int64_t>(n);
    if (t.notify.progress)
        t.notify.progress(t.received);
    return n;
}

int onTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    // A nonzero return makes curl abort with CURLE_ABORTED_BY_CALLBACK; curl calls this only
    // because NOPROGRESS is turned off below.
    return (t.notify.abandoned && t.notify.abandoned()) ? 1 : 0;
}

} // namespace

TransferOutcome transferPackage(const std::string& url, const std::string& packagePath,
                                const TransferNotifications& notify, const TransferLimits& limits) {
    // result starts as Network, so each early return that sets no result reports a network
    // failure.
    TransferOutcome outcome;
    PackageFile file(packagePath);
    if (!file.isOpen()) {
        outcome.result = TransferResult::Write;
        outcome.error = "cannot create " + packagePath + ": " + file.error();
        return outcome;
    }
    Transfer t(notify, limits, file);
    CURL* curl = curl_easy_init();
    if (!curl) {
        outcome.error = "no HTTP client";
        return outcome;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Only plain http is allowed and no redirect is followed, so a 3xx ends as an HTTP status
    // failure.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Timeouts then use no signals, as curl needs when it runs outside the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 64L * 1024);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTick);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connectTimeout.count()));
    // Under 1 byte per second for stallTimeout seconds makes curl fail with
    // CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTimeout.count()));
    // The desktop's proxies, as for the client; an update host on this
    // machine goes direct. An attempt that reached nobody wrote nothing.
    const CURLcode rc = kv::net::throughSystemProxies(url, [&](const std::string& proxy) {
        // Each attempt reuses the same handle, callbacks and Transfer state.
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
        return curl_easy_perform(curl);
    });
    curl_easy_cleanup(curl);
    // Closed before judging, so a failed close counts as a write failure just like a failed write.
    const bool closed = file.close();

    // Abandonment outranks every other cause and, like the next two cases, returns without calling
    // end.
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        outcome.result = TransferResult::Abandoned;
        outcome.error = "abandoned";
        return outcome;
    }
    // Checked before bodyStarted, which is also true here.
    if (t.beginFailed) {
        outcome.result = TransferResult::NoLength;
        outcome.error = "no usable announced length: " + t.beginError;
        return outcome;
    }
    // No final response's headers ever ended: a connection or protocol failure, in curl's words.
    if (!t.bodyStarted) {
        outcome.error = curl_easy_strerror(rc);
        return outcome;
    }
    // Taken before any verdict, so a failed signed transfer still reports the hash of what was
    // written.
    if (t.hashing) {
        std::uint8_t digest[SHA256_DIGEST_SIZE];
        sha256_digest(&t.hash, sizeof digest, digest);
        outcome.sha256 = kv::lowerHex({reinterpret_cast<const char*>(digest), sizeof digest});
    }
    const auto received = static_cast<std::uint64_t>(t.received);
    // A stop or a write failure makes curl report a write error, so their own reasons are checked
    // before curl's code.
    if (t.stopped) {
        outcome.result = *t.stopped;
        outcome.error = t.stopReason;
    } else if (t.writeFailed || !closed) {
        outcome.result = TransferResult::Write;
        outcome.spaceRanOut = file.spaceRanOut();
        outcome.error = "cannot write " + packagePath + ": " + file.error();
    } else if (t.passesThrough()) {
        outcome.error = "HTTP status " + std::to_string(t.status);
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        outcome.error = "no data for " + std::to_string(limits.stallTimeout.count()) +
                        " s after " + std::to_string(received) + " bytes";
    } else if (rc != CURLE_OK) {
        // A body cut short (curl's partial file) included.
        outcome.error = curl_easy_strerror(rc);
    } else if (t.announced >= 0 && !t.chunked && received != static_cast<std::uint64_t>(t.announced)) {
        outcome.error = "the body ended after " + std::to_string(received) + " of " +
                        std::to_string(t.announced) + " bytes";
    } else if (limits.exactSize && received != *limits.exactSize) {
        outcome.result = TransferResult::SizeOrHash;
        outcome.error = std::to_string(received) + " bytes arrived, the signed size is " +
                        std::to_string(*limits.exactSize);
    } else if (limits.exactSize && outcome.sha256 != limits.sha256) {
        outcome.result = TransferResult::SizeOrHash;
        outcome.error = "its SHA-256 is " + outcome.sha256 + ", the signed one " + limits.sha256;
    } else {
        outcome.result = TransferResult::Complete;
    }
    // Every outcome reached after the body started gets to end, failures included.
    if (notify.end)
        notify.end(outcome);
    return outcome;
}

} // namespace kv::updater
