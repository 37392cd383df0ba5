// Uploading a large resume through the logged-in server page, as the client
// does: the upload ticks of kv::Uploader over the engine's page adapter against
// the stand-in recruitment server. Measures
//  - the user-interface thread's longest stall during the ticks: a 10 ms timer
//    records every gap between its firings (max and 99th percentile);
//  - this process's peak resident memory during the ticks (VmHWM, reset just
//    before) over the idle client's resident memory (VmRSS just before);
//  - for information, the same for the engine's helper processes (renderer ...).
// and checks that the server received the whole body byte for byte.
//
// Usage: bench_upload_latency [--size MIB] [--frame-wait MS]
#include "bench/client/proc_memory.h"
#include "client/browser/tchromium.h"
#include "client/identity/client_token.h"
#include "client/browser/engine_server_page.h"
#include "client/upload/upload_body.h"
#include "client/upload/uploader.h"
#include "tests/support/standin_server.h"
#include "tests/support/upload_queue_recorder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineScript>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QElapsedTimer sinceStart; // every time stamp below is relative to the first tick

double nowMs() { return sinceStart.isValid() ? sinceStart.nsecsElapsed() / 1e6 : 0; }

// Runs the event loop until the condition holds; false after the time limit.
bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

void settle(int milliseconds) {
    waitFor([] { return false; }, milliseconds);
}

// Gaps between the firings of a 10 ms timer on the user-interface thread.
class GapMeter {
public:
    GapMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = nowMs();
            gaps_.push_back({now - last_, last_});
            last_ = now;
        });
    }
    void start() {
        last_ = nowMs();
        timer_.start();
    }
    void stop() { timer_.stop(); }
    struct Gap {
        double ms;
        double startMs;
    };
    std::vector<Gap> sorted() const {
        auto g = gaps_;
        std::sort(g.begin(), g.end(), [](const Gap& a, const Gap& b) { return a.ms < b.ms; });
        return g;
    }

private:
    QTimer timer_;
    double last_ = 0;
    std::vector<Gap> gaps_;
};

// Resident size of this process every 20 ms, from a thread of its own, to see
// when the peak happens.
class RssSampler {
public:
    void start() {
        thread_ = std::thread([this] {
            while (!stop_) {
                const long kb = kv::bench::statusKb(getpid(), "VmRSS");
                {
                    std::lock_guard lock(mutex_);
                    if (kb > peakKb_) {
                        peakKb_ = kb;
                        peakAtMs_ = nowMs();
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    long peakKb() {
        std::lock_guard lock(mutex_);
        return peakKb_;
    }
    double peakAtMs() {
        std::lock_guard lock(mutex_);
        return peakAtMs_;
    }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    long peakKb_ = 0;
    double peakAtMs_ = 0;
};

// The page adapter as the uploader sees it, with the time each call keeps the
// user-interface thread and the resident size after the big one.
class TimedPage : public kv::ServerPage {
public:
    explicit TimedPage(kv::ServerPage& inner) : inner_(inner) {}
    void findFrame(const std::string& name, std::function<void(bool)> done) override {
        inner_.findFrame(name, std::move(done));
    }
    std::string mainFrameUrl() const override { return inner_.mainFrameUrl(); }
    void runScript(const std::string& code) override { inner_.runScript(code); }
    void loadRequestIntoFrame(const std::string& frameName, const std::string& address,
                              const std::string& contentType, std::string body,
                              std::function<void(bool)> done) override {
        const double start = nowMs();
        handOverMs_ = start;
        std::printf("  %8.1f ms  loadRequestIntoFrame called, body %zu bytes, VmRSS %ld kB\n", start,
                    body.size(), kv::bench::statusKb(getpid(), "VmRSS"));
        inner_.loadRequestIntoFrame(frameName, address, contentType, std::move(body),
                                    [done](bool ok) {
                                        std::printf("  %8.1f ms  page took the request: %s\n", nowMs(),
                                                    ok ? "yes" : "no");
                                        done(ok);
                                    });
        const double end = nowMs();
        std::printf("  %8.1f ms  loadRequestIntoFrame returned after %.1f ms, VmRSS %ld kB, VmHWM %ld kB\n",
                    end, end - start, kv::bench::statusKb(getpid(), "VmRSS"),
                    kv::bench::statusKb(getpid(), "VmHWM"));
    }
    void frameSource(const std::string& frameName,
                     std::function<void(const std::u16string&)> done) override {
        inner_.frameSource(frameName, std::move(done));
    }
    void waitProcessMessages(int milliseconds, std::function<void()> done) override {
        inner_.waitProcessMessages(milliseconds, std::move(done));
    }

    double handOverMs() const { return handOverMs_; }

private:
    kv::ServerPage& inner_;
    double handOverMs_ = -1;
};

const char* argument(int argc, char** argv, const char* name, const char* fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const long sizeMiB = std::max(1L, std::atol(argument(argc, argv, "--size", "20")));
    const int frameWait = std::atoi(argument(argc, argv, "--frame-wait", "5000"));
    const size_t fileSize = size_t(sizeMiB) * 1024 * 1024;

    kv::test::StandinServer server;
    TChromium view;
    view.resize(1000, 700);
    view.setBeforeResourceLoad([](const QUrl&) {
        return kv::browser::HeaderLines{{"kelvara", QByteArray::fromStdString(kv::buildClientToken())}};
    });
    view.show();
    view.load(QString::fromStdString(server.url("/login")));
    if (!waitFor([&] { return view.url().path() == "/login" && !view.title().isEmpty(); }, 30000)) {
        std::printf("the login page did not load\n");
        return 1;
    }
    // The form is submitted once the login page has been parsed in full.
    for (int attempt = 0; attempt < 60 && view.url().path() == "/login"; ++attempt) {
        view.runScript("var f = document.querySelector('form'); if (f) f.submit(); !!f;", nullptr);
        waitFor([&] { return view.url().path() == "/main"; }, 1000);
    }
    EngineServerPage engine(&view);
    if (!waitFor([&] { return view.url().path() == "/main"; }, 30000)) {
        std::printf("could not log in to the stand-in (at %s)\n", qPrintable(view.url().toString()));
        return 1;
    }
    // The logged-in page is ready once its login frame can be found.
    bool frameFound = false;
    for (int attempt = 0; attempt < 100 && !frameFound; ++attempt) {
        auto answer = std::make_shared<int>(-1); // a late answer must not outlive its slot
        engine.findFrame(kv::Uploader::kLoginFrame, [answer](bool found) { *answer = found; });
        waitFor([&] { return *answer != -1; }, 10000);
        frameFound = *answer == 1;
        if (!frameFound)
            settle(100);
    }
    if (!frameFound) {
        std::printf("the logged-in page shows no \"%s\" frame\n", kv::Uploader::kLoginFrame);
        return 1;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("简历 large.docx"));
    {
        std::mt19937 random(20240506);
        std::vector<char> bytes(fileSize);
        for (char& b : bytes)
            b = char(random());
        std::ofstream(path.toStdString(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }

    TimedPage page(engine);
    kv::test::UploadQueueRecorder recorder(server.url("/login"));
    kv::UploadMap& map = recorder.queue.uploadMap();
    kv::Uploader uploader(page, recorder.queue);
    // The first alert, as the report prints it.
    const auto firstAlert = [&recorder]() -> std::string {
        if (recorder.alerts.empty())
            return "none";
        const auto& alert = recorder.alerts.front();
        return (alert.error ? "error: " : "ok: ") +
               QString::fromStdU16String(alert.message).toStdString();
    };
    uploader.setFrameWait(frameWait);
    const std::string key(32, 'B');
    const std::string frameName = kv::Uploader::frameNameFor(key);

    settle(2000); // the logged-in page at rest
    const pid_t self = getpid();
    const auto helpers = kv::bench::descendants(self);
    std::vector<long> helperIdle;
    for (const auto& h : helpers) {
        helperIdle.push_back(kv::bench::statusKb(h.pid, "VmRSS"));
        kv::bench::resetPeak(h.pid);
    }
    const long idleKb = kv::bench::statusKb(self, "VmRSS");
    const bool peakReset = kv::bench::resetPeak(self);
    const long hwmAfterReset = kv::bench::statusKb(self, "VmHWM");

    std::printf("page adapter: EngineServerPage, file %zu bytes (%ld MiB), frame wait %d ms\n",
                fileSize, sizeMiB, frameWait);
    std::printf("idle client: VmRSS %ld kB; peak reset %s (VmHWM now %ld kB)\n", idleKb,
                peakReset ? "done" : "FAILED", hwmAfterReset);

    // The same gaps at rest, for comparison: what the machine's own load adds.
    sinceStart.start();
    double baselineMax = 0, baselineP99 = 0;
    {
        GapMeter idle;
        idle.start();
        settle(5000);
        idle.stop();
        const auto g = idle.sorted();
        if (!g.empty()) {
            baselineMax = g.back().ms;
            baselineP99 = g[std::min(g.size() - 1, g.size() * 99 / 100)].ms;
        }
    }

    GapMeter gaps;
    RssSampler sampler;
    sinceStart.start();
    sampler.start();
    gaps.start();
    map.put(key, {0, path.toStdU16String(), u""});
    int ticks = 0;
    bool finished = true;
    auto tick = [&] {
        ++ticks;
        std::printf("  %8.1f ms  tick %d\n", nowMs(), ticks);
        uploader.timerUploadTimer();
        if (!waitFor([&] { return !uploader.tickRunning(); }, 120000))
            finished = false;
    };
    tick();
    for (int round = 0; round < 200 && finished && map.find(key) && map.find(key)->Status == kv::kSent; ++round) {
        settle(300);
        tick();
    }
    if (finished && map.find(key)) {
        tick(); // reports the outcome, drops the record, stops the timer
        finished = waitFor([&] { return recorder.timerStops > 0; }, 30000);
    }
    gaps.stop();
    sampler.stop();
    const double totalMs = nowMs();
    const long peakKb = kv::bench::statusKb(self, "VmHWM");

    // The results.
    const auto sorted = gaps.sorted();
    const double maxGap = sorted.empty() ? 0 : sorted.back().ms;
    const double p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)].ms;
    std::printf("\nticks %d over %.1f ms; outcome: %s\n", ticks, totalMs,
                firstAlert().c_str());
    std::printf("user-interface thread: %zu timer gaps, max %.1f ms, p99 %.1f ms, p50 %.1f ms\n", sorted.size(),
                maxGap, p99, sorted.empty() ? 0 : sorted[sorted.size() / 2].ms);
    std::printf("  at rest before the upload (5 s, same timer): max %.1f ms, p99 %.1f ms\n", baselineMax, baselineP99);
    for (const auto& g : sorted)
        if (page.handOverMs() >= g.startMs && page.handOverMs() <= g.startMs + g.ms)
            std::printf("  the gap around the hand-over of the request to the page: %.1f ms (from %.1f ms)\n",
                        g.ms, g.startMs);
    std::printf("longest gaps:");
    for (size_t i = 0; i < std::min<size_t>(5, sorted.size()); ++i)
        std::printf(" %.1f ms at %.1f ms;", sorted[sorted.size() - 1 - i].ms, sorted[sorted.size() - 1 - i].startMs);
    std::printf("\n");
    const double ratio = double(peakKb - idleKb) * 1024 / double(fileSize);
    std::printf("client process: idle VmRSS %ld kB, peak VmHWM %ld kB, peak over idle %ld kB = %.2f x file size"
                " (sampled peak %ld kB at %.1f ms)\n",
                idleKb, peakKb, peakKb - idleKb, ratio, sampler.peakKb(), sampler.peakAtMs());
    for (size_t i = 0; i < helpers.size(); ++i) {
        const long hwm = kv::bench::statusKb(helpers[i].pid, "VmHWM");
        if (hwm >= 0)
            std::printf("child process (not the client process) %d %-10s: idle VmRSS %ld kB, peak VmHWM %ld kB,"
                        " peak over idle %ld kB\n",
                        int(helpers[i].pid), helpers[i].type.c_str(), helperIdle[i], hwm, hwm - helperIdle[i]);
    }

    // What the server got, compared after the measurement so it adds nothing to it.
    const int uploads = server.requestCount("/resume/uploadsave2");
    bool bodyOk = false;
    {
        const std::string expected = kv::TZxUploadFile::buildBody(frameName, path.toStdU16String());
        const std::string received = server.lastBody("/resume/uploadsave2");
        bodyOk = uploads == 1 && received == expected;
        std::printf("server: %d upload request(s), last body %zu bytes, expected %zu bytes: %s\n", uploads,
                    received.size(), expected.size(), bodyOk ? "identical" : "DIFFERENT");
    }

    const bool stallMet = maxGap <= 250;
    const bool memoryMet = ratio < 5;
    std::printf("\nstall max %.1f ms (target <= 250 ms: %s)\n", maxGap, stallMet ? "met" : "MISSED");
    std::printf("memory peak over idle %.2f x file size (target < 5: %s)\n", ratio, memoryMet ? "met" : "MISSED");
    const bool ok = finished && bodyOk && peakReset && !recorder.alerts.empty() && !recorder.alerts.front().error;
    if (!ok)
        std::printf("the upload did not complete as expected\n");
    return ok ? 0 : 1;
}
