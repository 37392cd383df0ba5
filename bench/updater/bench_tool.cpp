// Measures the updater's own code paths for bench/updater/run_bench.sh:
//   bench_tool download URL FOLDER [SIZE SHA256]
//                                    transfer into FOLDER/update.zip through the
//                                    window's notification handlers (progress
//                                    bar, percentage, repaint), then prints
//                                    "seconds=... idle_hwm_kb=... peak_hwm_kb=...";
//                                    with SIZE and SHA256 as a signed package,
//                                    checked as it streams
//   bench_tool extract ZIP FOLDER    unzipPackage, prints "seconds=..."
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "updater/core/package_transfer.h"
#include "updater/core/crash_safe_install.h"
#include "updater/message_box.h"
#include "updater/tform1.h"

namespace {

long highWaterKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// Bytes the process has read and written through system calls so far
// (sockets included): a second read of the package would show in rchar.
std::pair<long long, long long> ioCounts() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0, read = 0, written = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            read = value;
        else if (key == "wchar:")
            written = value;
    }
    return {read, written};
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int download(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string folder = argv[3];
    if (folder.back() != '/')
        folder += '/';
    // No client in the bench folder: answer "没有发现文件！" and keep the window.
    kv::updater::MessageBox::setHook([](const QString&, const QString&, kv::updater::MessageBox::Icon) {});
    kv::updater::TForm1 form(folder, "http://127.0.0.1:1/");
    form.setEndApplication([] {});
    form.show();
    app.processEvents();
    const long idle = highWaterKb();
    const std::string url = argv[2];
    // A signed package: its size and hash are checked as it streams.
    kv::updater::TransferLimits limits;
    limits.maxBytes = ~0ull;
    if (argc == 6) {
        limits.exactSize = std::stoull(argv[4]);
        limits.sha256 = argv[5];
    }
    bool ok = false;
    double elapsed = 0;
    const auto ioBefore = ioCounts();
    std::thread worker([&] {
        kv::updater::TransferNotifications n;
        n.begin = [&](std::int64_t total) { form.IdHTTP1WorkBegin(total); };
        n.progress = [&](std::int64_t received) { form.IdHTTP1Work(received); };
        n.end = [](const kv::updater::TransferOutcome&) {};
        const auto start = std::chrono::steady_clock::now();
        ok = kv::updater::transferPackage(url, folder + "update.zip", n, limits).ok();
        elapsed = seconds(start);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    const auto ioAfter = ioCounts();
    std::printf("ok=%d seconds=%.3f idle_hwm_kb=%ld peak_hwm_kb=%ld read_bytes=%lld written_bytes=%lld\n",
                ok, elapsed, idle, highWaterKb(), ioAfter.first - ioBefore.first,
                ioAfter.second - ioBefore.second);
    return ok ? 0 : 1;
}

int extract(char** argv) {
    const auto start = std::chrono::steady_clock::now();
    const kv::updater::UnzipResult r = kv::updater::unzipPackage(argv[2], argv[3]);
    std::printf("ok=%d seconds=%.3f %s\n", r.ok, seconds(start), r.error.c_str());
    return r.ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 6) && std::string(argv[1]) == "download")
        return download(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "extract")
        return extract(argv);
    std::fprintf(stderr, "usage: %s download URL FOLDER [SIZE SHA256] | extract ZIP FOLDER\n", argv[0]);
    return 2;
}
