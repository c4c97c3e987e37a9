// A configuration's summary through summarize_configuration, the entry point a batch calls once a
// configuration's replications are in: every figure of the table with its mean, spread, caution
// and 95 % interval.
//
// BM_SummarizeConfiguration/METHOD/RUNS: METHOD 0 is Student's t, 1 the BCa bootstrap with its
// default 2000 resamples; RUNS the replications. The values are made up, not run (the
// replications' cost is BM_BatchReplication's): each figure a zero-inflated mix like two pumps'
// waiting, so that the caution's counting of values sees many alike and many apart.
#include "experiments/experiments.h"
#include "experiments/run_figures.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace experiments;

void BM_SummarizeConfiguration(benchmark::State& state) {
    const auto method = state.range(0) == 0 ? interval_method::t : interval_method::bootstrap;
    const auto runs = static_cast<std::size_t>(state.range(1));
    const configuration config{2, moderate_hour, 100, 36000, 120};
    std::vector<std::vector<double>> values(run_figures().size());
    std::uint64_t x = 88172645463325252ULL; // xorshift64: the same values every run
    for (auto& figure : values)
        for (std::size_t k = 0; k < runs; ++k) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            figure.push_back(x % 4 == 0 ? static_cast<double>(x % 1000) / 100.0 : 0.0);
        }
    interval_options options;
    options.method = method;
    for (auto _ : state) benchmark::DoNotOptimize(summarize_configuration(config, values, options));
    state.SetLabel(method == interval_method::t ? "t" : "bootstrap, 2000 resamples");
    state.counters["figures"] = benchmark::Counter(static_cast<double>(values.size()));
}
BENCHMARK(BM_SummarizeConfiguration)
    ->ArgsProduct({{0, 1}, {10, 1000}})
    ->Unit(benchmark::kMillisecond);

} // namespace
