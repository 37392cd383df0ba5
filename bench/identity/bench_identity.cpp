// Cost of one identification token, built for every request of the server tab.
#include "client/identity/client_token.h"
#include "client/identity/jiami.h"
#include "client/identity/mac_address.h"

#include <benchmark/benchmark.h>

namespace {

// The whole token as a request gets it: a fresh adapter address reading, the
// time, two DES runs, Base64, the scrambling and its digest.
void BM_BuildClientToken(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::buildClientToken());
}
BENCHMARK(BM_BuildClientToken)->Repetitions(10)->ReportAggregatesOnly(true);

// The parts, to see where the time goes.
void BM_GetMacAddress(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::getMacAddress());
}
BENCHMARK(BM_GetMacAddress)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Jiami(benchmark::State& state) {
    const std::string text(91, 'q');
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::jiami(text));
}
BENCHMARK(BM_Jiami)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

#include "client/identity/des_hex.h"
#include "client/identity/time_text.h"

namespace {

void BM_DesEncryptHexInner(benchmark::State& state) {
    const std::string inner = "qdzx,0A1B2C3D4E5F,2024-05-06 07:08:09";
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::desEncryptHex(inner, kv::kClientTokenKey));
}
BENCHMARK(BM_DesEncryptHexInner)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TimeText(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::timeText(std::chrono::system_clock::now()));
}
BENCHMARK(BM_TimeText)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TokenWithFixedSources(benchmark::State& state) {
    const kv::ClientTokenSources sources{[] { return std::string("0A1B2C3D4E5F"); },
                                         [] { return std::chrono::system_clock::now(); }};
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::buildClientToken(sources));
}
BENCHMARK(BM_TokenWithFixedSources)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
