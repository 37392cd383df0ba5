// The resume inbox's window over a history of 100,000 rows, as the user meets
// it. Prints, never asserts:
//  - the first screen: from the click on "上传记录" (the window made, shown and
//    raised) until its table has painted, with a main window on screen as in
//    the client, for a new window and for one shown again; target 200 ms. The
//    process's very first window, which also loads the style and the fonts,
//    is printed for information;
//  - recording one state change as the uploader reports it (recorder, store
//    and the open window's row), median and 99th percentile; target 1 ms median;
//  - a 20 MB download recorded and hashed while the window is open: the
//    longest gap between the firings of a 5 ms timer on the window's thread,
//    against the same timer left alone; target: no gap above 50 ms.
//
// Usage (under a display, e.g. xvfb-run -a): bench_history_window [--rows N]
#include "client/history/history_store.h"
#include "client/history/upload_state.h"
#include "client/history/window/tfrm_upload_history.h"
#include "client/history/window/upload_history_log.h"
#include "common/platform/design_font.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using kv::history::HistoryStore;
using kv::history::NewDownload;
using kv::history::UploadState;

namespace {

const char* const kNames[] = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏",
                              "黄强", "周杰", "吴霞", "徐涛", "孙丽", "马超", "朱琳"};
const char* const kSites[][2] = {{"前程人才网", "www.qiancheng.example"},
                                 {"智联招聘（自动上传）", "www.zhilian.example"},
                                 {"猎头社区", "hunter.example"}};
const char* const kTypes[] = {".docx", ".doc", ".pdf", ".html"};

std::string keyOf(int i) {
    char text[33];
    std::snprintf(text, sizeof text, "%032X", static_cast<unsigned>(i) * 2654435761u);
    return text;
}

// Most uploads succeed, some downloads are only announced, a few fail.
UploadState stateOf(int i) {
    switch (i % 20) {
    case 16:
        return UploadState::DownloadOnly;
    case 17:
        return UploadState::Failed;
    case 18:
        return UploadState::FileUnreadable;
    default:
        return UploadState::Succeeded;
    }
}

void fillHistory(const QString& path, int rows) {
    HistoryStore store(path.toStdString());
    const std::int64_t base = 1'700'000'000;
    for (int i = 0; i < rows; ++i) {
        NewDownload d;
        d.key = keyOf(i);
        d.filePath = "/home/recruiter/下载/简历_" + std::string(kNames[(i / 7) % 14]) + "_" +
                     std::to_string(100000 + i) + kTypes[i % 4];
        d.siteCaption = kSites[i % 3][0];
        d.siteHost = kSites[i % 3][1];
        d.downloadedAt = base + i * 30;
        d.sizeBytes = 20000 + (i * 7919) % 300000;
        const UploadState state = stateOf(i);
        d.state = state == UploadState::DownloadOnly ? state : UploadState::Queued;
        const auto id = store.addDownload(d);
        if (state != d.state)
            store.setState(id, state, state == UploadState::Failed ? "简历已存在" : "",
                           d.downloadedAt + 20);
    }
}

double msSince(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e6;
}

// Runs the event loop until the condition holds or the time is up.
bool spinUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Counts the paints of a widget (the table's viewport).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Figures {
    double median = 0, p99 = 0, max = 0;
};

Figures figuresOf(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    if (samples.empty())
        return {};
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100], samples.back()};
}

// Gaps between the firings of a 5 ms timer on this thread.
class GapProbe {
public:
    GapProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = msSince(clock_);
            maxGap_ = std::max(maxGap_, now - last_);
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        last_ = 0;
        maxGap_ = 0;
        timer_.start();
    }
    double stop() {
        timer_.stop();
        return maxGap_;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    double maxGap_ = 0;
};

const char* verdict(bool met) {
    return met ? "met" : "NOT met";
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int rows = 100000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rows") == 0)
            rows = std::atoi(argv[i + 1]);

    QTemporaryDir dir;
    const QString dbPath = dir.filePath("upload_history.db");
    QElapsedTimer build;
    build.start();
    fillHistory(dbPath, rows);
    std::printf("history: %d rows written in %.1f s, file %.1f MB\n", rows, build.elapsed() / 1e3,
                QFile(dbPath).size() / 1e6);

    UploadHistoryLog log(dbPath);
    log.alert = [](const QString& text) { std::printf("ALERT: %s\n", qPrintable(text)); };
    struct AcceptingQueue : kv::ResumeQueue {
        bool requeue(const std::string&, const std::u16string&) override { return true; }
    } queue;
    log.queue = &queue;
    if (!log.open())
        return 1;

    // --- the first screen after the click ---
    // A window of this process before any other: style, fonts and the
    // fallback fonts for Chinese are loaded on its way.
    double firstOfProcess = 0;
    {
        QElapsedTimer click;
        click.start();
        TfrmUploadHistory window(&log);
        PaintWatch watch(window.grdHistory->viewport());
        window.showAndRaise();
        if (!spinUntil([&] { return watch.paints > 0; }, 10000))
            return 1;
        firstOfProcess = msSince(click);
    }
    // In the client the main window is on screen when the user clicks: what
    // it loaded is loaded. A stand-in with its menu texts and font.
    QMainWindow mainWindow;
    mainWindow.setFont(kv::designFont());
    for (const char* title : {"猎头系统设置", "人才网站设置", "人才网站列表", "上传记录"})
        mainWindow.menuBar()->addAction(QString::fromUtf8(title));
    mainWindow.setCentralWidget(new QLabel(QStringLiteral("深圳澜岳猎头系统")));
    mainWindow.resize(800, 600);
    mainWindow.show();
    spinUntil([] { return false; }, 300);

    std::vector<double> fresh, again;
    for (int round = 0; round < 10; ++round) {
        QElapsedTimer click;
        click.start();
        auto window = std::make_unique<TfrmUploadHistory>(&log);
        PaintWatch watch(window->grdHistory->viewport());
        window->showAndRaise();
        if (!spinUntil([&] { return watch.paints > 0; }, 10000))
            return 1;
        fresh.push_back(msSince(click));

        window->hide();
        spinUntil([] { return false; }, 50);
        const int before = watch.paints;
        click.restart();
        window->showAndRaise();
        if (!spinUntil([&] { return watch.paints > before; }, 10000))
            return 1;
        again.push_back(msSince(click));
    }
    const Figures first = figuresOf(fresh);
    const Figures shown = figuresOf(again);
    std::printf("\nfirst screen after the click\n");
    std::printf("  the process's very first window (loads style and fonts): %.1f ms\n",
                firstOfProcess);
    std::printf("  new window, main window on screen (10 rounds): median %.1f ms, max %.1f ms"
                "   target 200 ms: %s\n",
                first.median, first.max, verdict(first.max <= 200));
    std::printf("  shown again: median %.1f ms, max %.1f ms\n", shown.median, shown.max);

    // --- one state change, with the window open on the newest rows ---
    TfrmUploadHistory window(&log);
    window.showAndRaise();
    spinUntil([] { return false; }, 200);
    constexpr int kChanges = 1000;
    std::vector<std::string> keys;
    for (int i = 0; i < kChanges; ++i) {
        keys.push_back("F" + keyOf(rows + i).substr(1));
        log.recordDownload({keys.back(),
                            QStringLiteral("/home/recruiter/下载/新简历_%1.docx").arg(i),
                            "前程人才网", "www.qiancheng.example", true});
    }
    spinUntil([&] { return log.hashesRunning() == 0; }, 60000); // the files do not exist
    const kv::UploadEvent road[] = {kv::UploadEvent::WaitingLogin, kv::UploadEvent::Sent,
                                    kv::UploadEvent::Succeeded};
    std::vector<double> changes;
    for (kv::UploadEvent event : road)
        for (int i = 0; i < kChanges; ++i) {
            QElapsedTimer one;
            one.start();
            log.recordEvent(keys[static_cast<std::size_t>(i)], event, u"");
            changes.push_back(msSince(one));
        }
    // A failure: the unseen count changes as well.
    for (int i = 0; i < kChanges; ++i)
        log.recordDownload({keys[static_cast<std::size_t>(i)], "/nowhere/x.doc", "s", "h", true});
    spinUntil([&] { return log.hashesRunning() == 0; }, 60000);
    std::vector<double> failures;
    for (int i = 0; i < kChanges; ++i) {
        QElapsedTimer one;
        one.start();
        log.recordEvent(keys[static_cast<std::size_t>(i)], kv::UploadEvent::Failed, u"简历已存在");
        failures.push_back(msSince(one));
    }
    const Figures change = figuresOf(changes), failure = figuresOf(failures);
    std::printf("\nrecording one state change, window open (%zu changes)\n", changes.size());
    std::printf("  median %.3f ms, p99 %.3f ms, max %.3f ms   target 1 ms median: %s\n",
                change.median, change.p99, change.max, verdict(change.median <= 1.0));
    std::printf("  a failure (with the unseen count): median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                failure.median, failure.p99, failure.max);

    // --- a 20 MB download hashed and recorded while the window is open ---
    const QString big = dir.filePath("大简历.pdf");
    {
        QFile out(big);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        std::mt19937 random(7);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int mb = 0; mb < 20; ++mb) {
            for (char& c : block)
                c = static_cast<char>(random());
            out.write(block);
        }
    }
    GapProbe probe;
    probe.start();
    spinUntil([] { return false; }, 1000);
    const double idleGap = probe.stop();
    std::vector<double> gaps, hashTimes;
    for (int round = 0; round < 5; ++round) {
        probe.start();
        spinUntil([] { return false; }, 100);
        QElapsedTimer hashing;
        hashing.start();
        log.recordDownload(
            {"B" + keyOf(round).substr(1), big, "前程人才网", "www.qiancheng.example", true});
        spinUntil([&] { return log.hashesRunning() == 0; }, 60000);
        hashTimes.push_back(msSince(hashing));
        spinUntil([] { return false; }, 100);
        gaps.push_back(probe.stop());
    }
    const Figures gap = figuresOf(gaps), hashed = figuresOf(hashTimes);
    std::printf("\n20 MB download recorded and hashed, window open (5 rounds)\n");
    std::printf("  hash reached the row after: median %.1f ms\n", hashed.median);
    // The probe's own worst gap with nothing to do shows what the machine's
    // load adds to every figure here.
    std::printf("  longest UI-thread gap (5 ms probe): max %.1f ms, median %.1f ms"
                "   target 50 ms: %s\n",
                gap.max, gap.median, verdict(gap.max <= 50));
    std::printf("  the same probe with nothing to do: longest gap %.1f ms\n", idleGap);
    return 0;
}
