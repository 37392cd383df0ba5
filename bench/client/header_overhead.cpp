// What the "kelvara" header costs a page load: the same stand-in page with N
// sub-resources loads in a view whose every request gets a freshly built token
// (as the server tab does) and in a view without the handler, alternately, each
// load at addresses of its own so that nothing comes out of a cache.
//
// Usage: bench_header_overhead [--rounds R] [--resources N]
// Prints one line per load, the medians and "ratio <tagged/plain>".
#include "client/browser/tchromium.h"
#include "client/identity/client_token.h"
#include "tests/support/standin_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct HandlerCost {
    std::atomic<long long> nanoseconds{0};
    std::atomic<long> calls{0};
    std::atomic<long> offUiThread{0};
};

// The server tab's handler, with its own cost counted.
kv::browser::ResourceLoadHandler tokenHandler(HandlerCost& cost, QThread* uiThread) {
    return [&cost, uiThread](const QUrl&) {
        const auto start = std::chrono::steady_clock::now();
        kv::browser::HeaderLines lines{
            {QByteArray(kv::kClientTokenHeader.data(), kv::kClientTokenHeader.size()),
             QByteArray::fromStdString(kv::buildClientToken())}};
        cost.nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        ++cost.calls;
        if (QThread::currentThread() != uiThread)
            ++cost.offUiThread;
        return lines;
    };
}

// Loads the address and returns the milliseconds to loadFinished; -1 when the
// load failed or took longer than a minute.
double timedLoad(TChromium& view, const QString& address) {
    QEventLoop loop;
    bool ok = false;
    bool finished = false;
    auto connection = QObject::connect(&view, &TChromium::loadFinished, &loop,
                                       [&](TChromium*, bool success) {
                                           ok = success;
                                           finished = true;
                                           loop.quit();
                                       });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    view.load(address);
    loop.exec();
    const double ms = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);
    return finished && ok ? ms : -1;
}

void settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QJsonObject runStats(const kv::test::StandinServer& server, const QString& run) {
    const auto reply = server.get("/bench/stats?run=" + run.toStdString());
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object();
}

int intArgument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = intArgument(argc, argv, "--rounds", 15);
    const int resources = intArgument(argc, argv, "--resources", 300);

    kv::test::StandinServer server;
    HandlerCost cost;
    TChromium tagged; // Tag 1: the server tab's handler
    TChromium plain;  // Tag -1: no handler, no interceptor
    tagged.setBeforeResourceLoad(tokenHandler(cost, app.thread()));
    for (TChromium* view : {&tagged, &plain}) {
        view->resize(800, 600);
        view->show();
    }
    tagged.move(0, 0);
    plain.move(820, 0);

    struct Variant {
        const char* name;
        TChromium* view;
        std::vector<double> times;
    };
    Variant variants[2] = {{"tagged", &tagged, {}}, {"plain", &plain, {}}};

    int failures = 0;
    // Round 0 warms up the engine, the connections and the server; not counted.
    for (int round = 0; round <= rounds; ++round) {
        const int first = round % 2; // alternate which view goes first
        for (int k = 0; k < 2; ++k) {
            Variant& v = variants[(first + k) % 2];
            const QString run = QStringLiteral("r%1%2").arg(round).arg(QLatin1String(v.name));
            const QString address = QString::fromStdString(server.url("/bench/page")) +
                                    QStringLiteral("?n=%1&run=%2").arg(resources).arg(run);
            const long callsBefore = cost.calls;
            const double ms = timedLoad(*v.view, address);
            settle(150); // stray requests (favicon) end before the next load
            const QJsonObject stats = runStats(server, run);
            const int got = stats["resources"].toInt();
            const int withHeader = stats["with_header"].toInt();
            const int wantHeader = v.view == &tagged ? resources + 1 : 0;
            const bool good = ms >= 0 && stats["page"].toInt() == 1 && got == resources &&
                              withHeader == wantHeader;
            std::printf("round %2d %-6s %8.1f ms  requests %d+%d  with header %d  handler calls %ld%s%s\n",
                        round, v.name, ms, stats["page"].toInt(), got, withHeader,
                        cost.calls - callsBefore, round == 0 ? "  (warm-up)" : "",
                        good ? "" : "  BAD");
            if (!good) {
                ++failures;
                continue;
            }
            if (round > 0)
                v.times.push_back(ms);
        }
    }

    if (variants[0].times.empty() || variants[1].times.empty()) {
        std::printf("no usable loads\n");
        return 1;
    }
    const double taggedMedian = median(variants[0].times);
    const double plainMedian = median(variants[1].times);
    const double ratio = taggedMedian / plainMedian;
    std::printf("\nloads counted: tagged %zu, plain %zu, each with %d sub-resources\n",
                variants[0].times.size(), variants[1].times.size(), resources);
    std::printf("median tagged (Tag 1, kelvara header) %.1f ms\n", taggedMedian);
    std::printf("median plain  (Tag -1, no handler)    %.1f ms\n", plainMedian);
    std::printf("min    tagged %.1f ms, plain %.1f ms\n",
                *std::min_element(variants[0].times.begin(), variants[0].times.end()),
                *std::min_element(variants[1].times.begin(), variants[1].times.end()));
    if (cost.calls > 0)
        std::printf("handler: %ld calls, %.1f us each on average, %ld of them off the user-interface thread\n",
                    cost.calls.load(), cost.nanoseconds / 1e3 / cost.calls, cost.offUiThread.load());
    std::printf("ratio %.3f (target <= 1.10: %s)\n", ratio, ratio <= 1.10 ? "met" : "MISSED");
    if (failures)
        std::printf("%d loads did not complete as expected\n", failures);
    return failures ? 1 : 0;
}
