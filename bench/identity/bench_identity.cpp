// Cost of one identification token, built for every request of the server tab.
#include "client/identity/client_token.h"
#include "client/identity/jiami.h"
#include "client/identity/mac_address.h"

#include <benchmark/benchmark.h>

namespace {

// The whole token as a request gets it: adapter address read, time, two DES
// runs, Base64, the scrambling and its digest.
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
