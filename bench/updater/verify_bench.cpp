// What a keyed updater spends on checking the update document before it acts
// on it: a release's document of a few entries, and one at the 1 MiB limit
// (the signature covers every byte, so its hash grows with the size).
#include <benchmark/benchmark.h>

#include "tests/support/signed_documents.h"
#include "tests/support/test_keys.h"
#include "updater/core/check_update.h"

namespace {

std::string document(std::size_t padding) {
    std::string entries;
    for (int i = 0; i < 5; ++i)
        entries += "<package ver=\"1." + std::to_string(9 - i) +
                   ".0.0\" download=\"http://update.example.com/kelvara/update.zip\" size=\"69000000\" "
                   "sha256=\"" + std::string(64, 'a') + "\">old.dll,oldfolder/</package>";
    return "<update product=\"kelvara\" expires=\"" + kv::test::dayFromToday(90) +
           "\"><version>2.0.1.0</version><packages>" + entries + "</packages><!--" +
           std::string(padding, '-') + "--></update>";
}

void checkDocument(benchmark::State& state) {
    using namespace kv::updater;
    const std::string doc = document(static_cast<std::size_t>(state.range(0)));
    const std::string signature = kv::test::signatureOf(doc, kv::test::keys::demo_sec);
    const std::vector<SignifyPublicKey> keys{*parsePublicKey(kv::test::keys::demo_pub),
                                             *parsePublicKey(kv::test::keys::backup_pub)};
    for (auto _ : state) {
        CheckResult result = checkSignedUpdate(doc, signature, {1, 9, 0, 0}, keys, todayUtc());
        benchmark::DoNotOptimize(result);
        if (result.outcome != usUpdateFound)
            state.SkipWithError("the document did not pass");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(checkDocument)->Arg(0)->Arg(1000 * 1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
