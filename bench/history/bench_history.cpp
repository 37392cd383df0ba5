// The inbox's costs at 100,000 rows: the window's first screen (newest 50,
// with a state filter, with a file-name search), one state change as the
// uploader records it, opening the file (which checks it for damage), the
// file's size, and hashing a 20 MB file (done off the window's thread).
#include "client/history/history_store.h"
#include "client/history/sha256_file.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kv::history;

// Row count of the fixture database; BM_SetState also draws row ids from 1 to kRows, and
// BM_LatestByKey rebuilds keys for values below it.
constexpr int kRows = 100000;
constexpr int kScreen = 50;

// The path takes name (i / 7) % 20, so each name covers runs of seven consecutive rows, recurs
// every 140 rows and appears in 5,000 of the 100,000 paths.
const char* const kNames[] = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏",
                              "黄强", "周杰", "吴霞", "徐涛", "孙丽", "马超", "朱琳",
                              "胡斌", "郭敏", "何平", "高翔", "林峰", "罗欣"};
// Each entry is a caption then a host; rows pick one by i % 4.
const char* const kSites[][2] = {{"前程人才网", "www.qiancheng.example"},
                                 {"智联招聘（自动上传）", "www.zhilian.example"},
                                 {"猎头社区", "hunter.example"},
                                 {"本地人才市场", "rc.local.example"}};
const char* const kTypes[] = {".docx", ".doc", ".pdf", ".html", ".txt"};

// Writes four 32-bit words as 32 uppercase hex digits; the buffer holds those plus the terminator.
// The same value and salt always give the same text, so keys can be rebuilt later, as
// BM_LatestByKey does with salt 7.
std::string hex32(unsigned value, unsigned salt) {
    char text[33];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", value, salt, value ^ 0x5A5A5A5Au,
                  value * 2654435761u);
    return text;
}

// Realistic mix: most uploads succeed, some downloads are only announced, a
// few fail; every tenth file has the content of an earlier one.
UploadState stateOf(int i) {
    // Out of every 20 rows, 16 succeed and one each ends DownloadOnly, Failed, FileUnreadable and
    // Queued, so the fixture holds 5,000 Failed rows.
    switch (i % 20) {
    case 16:
        return UploadState::DownloadOnly;
    case 17:
        return UploadState::Failed;
    case 18:
        return UploadState::FileUnreadable;
    case 19:
        return UploadState::Queued;
    default:
        return UploadState::Succeeded;
    }
}

// Builds the database once in a fresh temporary folder, keeps the build time and file size for
// main to print, then reopens it for the benchmarks.
struct Fixture {
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "kv-history-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why the writable buffer of the string is
        // passed.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        folder = pattern;
        path = folder + "/upload_history.db";

        const auto started = std::chrono::steady_clock::now();
        {
            // The building store lives in its own scope, so it is destroyed before file_size reads
            // the file and before the second store opens it.
            HistoryStore store(path);
            const std::int64_t base = 1'700'000'000;
            for (int i = 0; i < kRows; ++i) {
                const auto& site = kSites[i % 4];
                NewDownload download;
                download.key = hex32(static_cast<unsigned>(i), 7);
                download.filePath = "/home/recruiter/下载/简历_" +
                                    std::string(kNames[(i / 7) % 20]) + "_" +
                                    std::to_string(100000 + i) + kTypes[i % 5];
                download.siteCaption = site[0];
                download.siteHost = site[1];
                // Times rise by 30 per row; row 2, for example, is at base + 60.
                download.downloadedAt = base + i * 30;
                // Sizes run from 20000 to 319999; row 1 gets 20000 + 7919 = 27919.
                download.sizeBytes = 20000 + (i * 7919) % 300000;
                const auto state = stateOf(i);
                // Every row except DownloadOnly is added as Queued, as the uploader adds it; the
                // final state is applied afterwards by setState.
                download.state = state == UploadState::DownloadOnly ? state : UploadState::Queued;
                const auto id = store.addDownload(download);
                // Rows with i % 10 == 9 take the hash of row i - 9 (row 19 gets row 10's), which
                // gives every tenth file an earlier file's content. Each hash is 64 hex digits
                // from salts 1 and 2.
                store.setHash(id, hex32(static_cast<unsigned>(i % 10 == 9 ? i - 9 : i), 1) +
                                      hex32(static_cast<unsigned>(i % 10 == 9 ? i - 9 : i), 2));
                // Only rows whose final state differs from the added one get a change: Failed rows
                // carry a message, the others an empty one, stamped 20 seconds after the download.
                if (state != download.state)
                    store.setState(id, state, state == UploadState::Failed ? "简历已存在" : "",
                                   download.downloadedAt + 20);
            }
        }
        buildSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        fileBytes = fs::file_size(path);
        store = std::make_unique<HistoryStore>(path);
    }

    // The store is closed before its folder is removed; a failure to remove is ignored.
    ~Fixture() {
        store.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string folder;
    std::string path;
    double buildSeconds = 0;
    std::uintmax_t fileBytes = 0;
    std::unique_ptr<HistoryStore> store;
};

Fixture& fixture() {
    // Built on the first call; main makes that call before running the benchmarks, so the build is
    // never timed.
    static Fixture built;
    return built;
}

// Times only the page call; the row count of the last page and count(filter) are taken after the
// loop, so counting stays out of the timing.
void firstScreen(benchmark::State& state, const HistoryFilter& filter) {
    auto& store = *fixture().store;
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto page = store.page(filter, 0, kScreen);
        rows = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["matching"] = static_cast<double>(store.count(filter));
}

void BM_FirstScreen(benchmark::State& state) { firstScreen(state, {}); }
void BM_FirstScreenFailed(benchmark::State& state) {
    firstScreen(state, {UploadState::Failed, ""});
}
void BM_FirstScreenWaitingLogin(benchmark::State& state) { // a state no row has
    firstScreen(state, {UploadState::WaitingLogin, ""});
}
// 5,000 paths contain this name, so the search matches many rows.
void BM_FirstScreenSearchCommon(benchmark::State& state) { firstScreen(state, {{}, "王芳"}); }
// Matches one row: the search walks the whole table.
void BM_FirstScreenSearchRare(benchmark::State& state) { firstScreen(state, {{}, "_154321."}); }
// No path contains this text, so the matching counter reads 0.
void BM_FirstScreenSearchNothing(benchmark::State& state) { firstScreen(state, {{}, "不存在"}); }
void BM_FirstScreenFailedAndSearch(benchmark::State& state) {
    // No fixture row is both: Failed rows have i % 140 in 17, 37, …, 137, while this name's rows
    // have i % 140 from 7 to 13, so matching reads 0.
    firstScreen(state, {UploadState::Failed, "王芳"});
}
void BM_ScreenDeepOffset(benchmark::State& state) { // scrolled far down
    auto& store = *fixture().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.page({}, 90000, kScreen).data());
}

void BM_CountAll(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().store->count({}));
}
void BM_CountSearch(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().store->count({{}, "王芳"}));
}
void BM_UnseenFailures(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().store->unseenFailures());
}
void BM_LatestByKey(benchmark::State& state) {
    unsigned i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().store->latestByKey(hex32((i++ * 7919) % kRows, 7)));
}

// One state change as the uploader records it, timed one by one so the
// median and the 99th percentile show (checkpoints land on a few of them).
void BM_SetState(benchmark::State& state) {
    auto& store = *fixture().store;
    // A fixed seed picks the same rows on every run.
    std::mt19937 random(42);
    std::uniform_int_distribution<std::int64_t> row(1, kRows);
    const UploadState road[] = {UploadState::WaitingLogin, UploadState::Sent,
                                UploadState::Succeeded, UploadState::Failed};
    std::vector<double> micros;
    // Each change gets a time one second later than the one before, all after the fixture's own
    // times.
    std::int64_t at = 1'800'000'000;
    for (auto _ : state) {
        const auto id = row(random);
        // The states cycle WaitingLogin, Sent, Succeeded, Failed across iterations, each applied
        // to a random row.
        const auto next = road[micros.size() % 4];
        const auto started = std::chrono::steady_clock::now();
        store.setState(id, next, next == UploadState::Failed ? "服务器拒绝" : "", ++at);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started)
                .count());
    }
    // With the 20000 fixed iterations the median is sample 10000 and the 99th percentile is sample
    // 19800 of the sorted list.
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
}

void BM_AddDownload(benchmark::State& state) {
    auto& store = *fixture().store;
    int i = 0;
    for (auto _ : state) {
        NewDownload download;
        // Salt 9 and values from kRows up keep these keys apart from the fixture's. The 5,000
        // added rows stay for the benchmarks after this one and for the size printed at the end.
        download.key = hex32(static_cast<unsigned>(kRows + i), 9);
        download.filePath = "/home/recruiter/下载/新简历_" + std::to_string(i++) + ".docx";
        download.siteCaption = kSites[0][0];
        download.siteHost = kSites[0][1];
        download.downloadedAt = 1'900'000'000 + i;
        benchmark::DoNotOptimize(store.addDownload(download));
    }
}

// Opening checks every page for damage (quick_check): the start-up cost.
void BM_OpenAndCheck(benchmark::State& state) {
    auto& built = fixture();
    // The shared store is closed so that only the timed opens hold the file; it is reopened
    // afterwards for the later benchmarks and for main.
    built.store.reset();
    for (auto _ : state) {
        HistoryStore opened(built.path);
        benchmark::DoNotOptimize(&opened);
    }
    built.store = std::make_unique<HistoryStore>(built.path);
}

void BM_Sha256File20MB(benchmark::State& state) {
    const std::string file = fixture().folder + "/resume-20MB.pdf";
    {
        // Writes 20 blocks of 1,048,576 pseudo-random bytes (seed 7) into the fixture folder,
        // outside the timed loop; the folder's removal deletes the file.
        std::ofstream out(file, std::ios::binary);
        std::mt19937 random(7);
        std::string block(1 << 20, '\0');
        for (int mb = 0; mb < 20; ++mb) {
            for (auto& c : block)
                c = static_cast<char>(random());
            out << block;
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(sha256File(file));
    // Each iteration hashes 20,971,520 bytes, which gives the throughput figure.
    state.SetBytesProcessed(state.iterations() * 20 * (1 << 20));
}

BENCHMARK(BM_FirstScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScreenFailed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScreenWaitingLogin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScreenSearchCommon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScreenSearchRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScreenSearchNothing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScreenFailedAndSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenDeepOffset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnseenFailures)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LatestByKey)->Unit(benchmark::kMicrosecond);
// A fixed iteration count gives BM_SetState a fixed number of samples for its percentiles.
BENCHMARK(BM_SetState)->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(BM_AddDownload)->Unit(benchmark::kMicrosecond)->Iterations(5000);
BENCHMARK(BM_OpenAndCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256File20MB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unknown arguments end the run with status 1 before the fixture is built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto& built = fixture();
    std::printf("history: %d rows built in %.1f s; database file %.1f MB (%ju bytes)\n", kRows,
                built.buildSeconds, static_cast<double>(built.fileBytes) / (1024 * 1024),
                built.fileBytes);
    benchmark::RunSpecifiedBenchmarks();
    // The store is closed before the second size is read, so that size reflects the file with its
    // handle released.
    built.store.reset();
    std::printf("after the benchmark's writes: database file %.1f MB\n",
                static_cast<double>(fs::file_size(built.path)) / (1024 * 1024));
    benchmark::Shutdown();
    return 0;
}
