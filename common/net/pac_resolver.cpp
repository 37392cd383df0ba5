/*
 * Runs the desktop's proxy auto-config script for libcurl's requests. scriptFor fetches the script
 * with fetchPacScript and keeps it, or the failure, in a process-wide cache keyed by the script's
 * address. runPacScript then evaluates the helper functions, the script, and a call of
 * FindProxyForURL in a fresh QJSEngine, while a Watchdog thread interrupts the engine once the
 * time limit passes. PacWorldObject exposes the PacHost callbacks to the helpers as __kvPacWorld.
 * installPacResolver joins these steps into the resolver that curlProxiesFor calls; each failure
 * is written to standard error and yields no answer, which means direct.
 */
#include "common/net/pac_resolver.h"

#include "common/net/system_proxy.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHostInfo>
#include <QJSEngine>
#include <QNetworkInterface>
#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdio>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kv::net {

namespace detail {
extern const char kPacFunctions[];
}

namespace {

// What the helper functions call; owned by the C++ side, never by the engine.
class PacWorldObject : public QObject {
    Q_OBJECT
public:
    // Holds only a reference, so the PacHost must outlive this object. In runPacScript, a default
    // systemPacHost() temporary lasts until the call returns.
    explicit PacWorldObject(const PacHost& world) : world_(world) {}

    // An empty QString reaches the script as "", which is falsy. dnsResolve turns that into null,
    // both when no resolver is set and when the name has no IPv4 address.
    Q_INVOKABLE QString resolve(const QString& name) const {
        if (!world_.resolve)
            return {};
        const auto address = world_.resolve(name.toStdString());
        return address ? QString::fromStdString(*address) : QString();
    }
    Q_INVOKABLE QString myAddress() const {
        return world_.myAddress ? QString::fromStdString(world_.myAddress())
                                : QStringLiteral("127.0.0.1");
    }
    // Returned as a double because script numbers are doubles; __kvNow passes it to new Date as
    // milliseconds since the epoch.
    Q_INVOKABLE double now() const {
        return static_cast<double>(world_.now ? world_.now()
                                              : QDateTime::currentMSecsSinceEpoch());
    }

private:
    const PacHost& world_;
};

// Interrupts the engine when the time is up, unless told to stand down first.
class Watchdog {
public:
    Watchdog(QJSEngine& engine, std::chrono::milliseconds limit)
        : thread_([this, &engine, limit] {
              std::unique_lock lock(mutex_);
              // wait_for with a predicate returns false only when the limit passed and finished_
              // was still false, so an engine that finished in time is never interrupted.
              if (!done_.wait_for(lock, limit, [this] { return finished_; }))
                  engine.setInterrupted(true);
          }) {}
    // Setting finished_ under the lock and then joining means the thread can no longer touch the
    // engine once this returns. runPacScript declares the Watchdog after the engine so that it is
    // destroyed first.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_; // last: started once the rest is ready
};

// The value of code, or why there is none. A thrown value that is not an
// Error object (throw "PROXY x:1") shows only in the stack trace.
std::optional<QJSValue> evaluate(QJSEngine& engine, const QString& code, const QString& file,
                                 std::string& error) {
    QStringList trace;
    // A non-empty trace means an uncaught exception, even when the thrown value is not an Error
    // object.
    QJSValue value = engine.evaluate(code, file, 1, &trace);
    // Checked first because an interrupted evaluation also ends in an error, and this message says
    // why.
    if (engine.isInterrupted()) {
        error = "still running when its time was up";
        return std::nullopt;
    }
    if (value.isError() || !trace.isEmpty()) {
        error = value.toString().toStdString();
        if (value.isError() && value.hasProperty(QStringLiteral("lineNumber")))
            error += " (line " + value.property(QStringLiteral("lineNumber")).toString().toStdString() + ")";
        return std::nullopt;
    }
    return value;
}

void initCurlOnce() {
    static std::once_flag once;
    // call_once runs curl_global_init once per process, even when several threads fetch at the
    // same moment.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A script is a few kilobytes; one that is not must not fill the memory.
constexpr std::size_t kMaxScriptBytes = 1u << 20;

// Returning less than size * count makes libcurl stop with CURLE_WRITE_ERROR, which fetchPacScript
// reports as a script over kMaxScriptBytes (1048576). A chunk that would pass that total is
// refused whole.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* text = static_cast<std::string*>(user);
    if (text->size() + size * count > kMaxScriptBytes)
        return 0;
    text->append(data, size * count);
    return size * count;
}

void warn(const std::string& pacUrl, const std::string& what) {
    std::fprintf(stderr, "proxy auto-config %s: %s; going direct\n", pacUrl.c_str(), what.c_str());
}

struct CachedScript {
    PacScript script;
    std::chrono::steady_clock::time_point until;
};

// Shared by every thread, and read and written only under cacheLock.
std::mutex cacheLock;
std::map<std::string, CachedScript> cache;

// The script, fetched once for a while; the lock is held while fetching so
// that requests made together fetch it once.
PacScript scriptFor(const std::string& pacUrl, const PacOptions& options) {
    // A single lock for all addresses, so while one script is fetched, a request for any address
    // waits, for up to fetchLimit.
    std::lock_guard lock(cacheLock);
    const auto now = std::chrono::steady_clock::now();
    if (const auto it = cache.find(pacUrl); it != cache.end() && now < it->second.until)
        return it->second.script;
    PacScript script = fetchPacScript(pacUrl, options.fetchLimit);
    if (!script.text)
        warn(pacUrl, script.error); // once per fetch, not once per request
    // A failure is cached as well, with its error. With the defaults, a good script is reused for
    // 300 s and a failed fetch is not retried for 30 s.
    cache[pacUrl] = {script, now + (script.text ? options.keep : options.keepFailure)};
    return script;
}

} // namespace

PacHost systemPacHost() {
    PacHost world;
    world.resolve = [](const std::string& name) -> std::optional<std::string> {
        const QString text = QString::fromStdString(name);
        // An address literal is answered without a lookup. An IPv6 literal gives nothing because
        // the helpers only understand IPv4.
        if (QHostAddress literal; literal.setAddress(text))
            return literal.protocol() == QAbstractSocket::IPv4Protocol
                       ? std::optional<std::string>(name)
                       : std::nullopt;
        // QHostInfo::fromName blocks the calling thread until the lookup ends; the first IPv4
        // address found is used.
        for (const QHostAddress& address : QHostInfo::fromName(text).addresses())
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                return address.toString().toStdString();
        return std::nullopt;
    };
    world.myAddress = [] {
        // The first IPv4 address of the first interface that is up, running, and not loopback.
        // With none, the answer is 127.0.0.1.
        for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
            const auto flags = nic.flags();
            if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
                (flags & QNetworkInterface::IsLoopBack))
                continue;
            for (const QNetworkAddressEntry& entry : nic.addressEntries())
                if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                    return entry.ip().toString().toStdString();
        }
        return std::string("127.0.0.1");
    };
    world.now = [] { return static_cast<std::int64_t>(QDateTime::currentMSecsSinceEpoch()); };
    return world;
}

PacOutcome runPacScript(const std::string& script, const std::string& url,
                        const std::string& host, std::chrono::milliseconds limit,
                        const PacHost& world) {
    PacOutcome outcome;
    try {
        // An engine per run: nothing a script leaves behind reaches the
        // next, and the engine belongs to the thread that asks.
        PacWorldObject worldObject(world); // outlives the engine that calls it
        QJSEngine engine;
        // CppOwnership keeps the engine's garbage collector from deleting this stack object.
        QJSEngine::setObjectOwnership(&worldObject, QJSEngine::CppOwnership);
        QJSValue global = engine.globalObject();
        global.setProperty(QStringLiteral("__kvPacWorld"), engine.newQObject(&worldObject));
        // The URL and host are passed as global values rather than pasted into the code text, so
        // no quoting of their characters is needed.
        global.setProperty(QStringLiteral("__kvPacUrl"), QString::fromStdString(url));
        global.setProperty(QStringLiteral("__kvPacHost"), QString::fromStdString(host));

        // A single watchdog covers all three evaluations, so limit bounds their total time, not
        // each one.
        Watchdog watchdog(engine, limit);
        // The helpers are evaluated first so the script can call them at load time.
        if (!evaluate(engine, QString::fromUtf8(detail::kPacFunctions), QStringLiteral("pac-functions"),
                      outcome.error))
            return outcome;
        if (!evaluate(engine, QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size())),
                      QStringLiteral("proxy.pac"), outcome.error))
            return outcome;
        if (!global.property(QStringLiteral("FindProxyForURL")).isCallable()) {
            outcome.error = "the script defines no function FindProxyForURL";
            return outcome;
        }
        const auto answer = evaluate(engine, QStringLiteral("FindProxyForURL(__kvPacUrl, __kvPacHost)"),
                                     QStringLiteral("proxy.pac"), outcome.error);
        if (!answer)
            return outcome;
        // An answer such as null or undefined is an error, not an empty list of proxies.
        if (!answer->isString()) {
            outcome.error = "FindProxyForURL answered " + answer->toString().toStdString() +
                            ", which is not text";
            return outcome;
        }
        outcome.answer = answer->toString().toStdString();
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

PacScript fetchPacScript(const std::string& address, std::chrono::milliseconds limit) {
    PacScript script;
    initCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl) {
        script.error = "no HTTP client";
        return script;
    }
    std::string text;
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // An empty proxy string makes libcurl connect directly, even when proxy environment variables
    // are set.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // A file address is allowed only as the first address; redirects may lead only to http or
    // https, and at most 3 times.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
    // HTTP statuses of 400 and above count as failures instead of fetching an error page as the
    // script.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // NOSIGNAL lets the timeout work without signals, since requests may run on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc == CURLE_WRITE_ERROR) { // only collect() refuses
        script.error = "the script is larger than " + std::to_string(kMaxScriptBytes) + " bytes";
    } else if (rc != CURLE_OK) {
        // The error buffer may be left empty, so curl_easy_strerror gives the text then.
        script.error = "cannot fetch the script: " +
                       std::string(*message ? message : curl_easy_strerror(rc));
    } else if (text.empty()) {
        script.error = "the script is empty";
    } else {
        script.text = std::move(text);
    }
    return script;
}

void installPacResolver(const PacOptions& options) {
    setPacResolver([options](const std::string& pacUrl, const std::string& url,
                             const std::string& host) -> std::optional<std::string> {
        const PacScript script = scriptFor(pacUrl, options);
        // scriptFor already reported the fetch failure once, so this request returns nothing
        // without a message; curlProxiesFor then goes direct.
        if (!script.text)
            return std::nullopt;
        PacOutcome outcome = runPacScript(*script.text, url, host, options.runLimit);
        if (!outcome.answer) {
            warn(pacUrl, outcome.error);
            return std::nullopt;
        }
        // The answer is still returned; curlProxiesFor finds no proxies in it and goes direct.
        if (curlProxiesFromPac(*outcome.answer).empty())
            warn(pacUrl, "FindProxyForURL answered \"" + *outcome.answer +
                             "\", which names nothing usable");
        return outcome.answer;
    });
}

void forgetPacScripts() {
    std::lock_guard lock(cacheLock);
    cache.clear();
}

} // namespace kv::net

#include "pac_resolver.moc"
