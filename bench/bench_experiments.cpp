// The batch runner through its real path: worker processes, a fresh child per replication,
// each a whole session of the program on the headless machine (welcome, options, the run of an
// 800-litre tank to its end, the notice, the report menu).
//
// BM_BatchReplication: 20 replications with one worker a measurement, seven measurements for
// the spread (mean, median, standard deviation). ms_per_replication is the batch's
// wall time per replication; loop_ms_per_replication and loop_passes_per_s the simulation
// loop's part of it, to set beside BM_SinglePumpRun / BM_DoublePumpRun of bench_run (which
// time the loop alone, of one seed); in_replications is the share of the batch's time spent
// inside the sessions; worker_peak_rss_KiB the largest replication process.
//
// BM_BatchScaling: 1000 single-pump replications, once with one worker and once with one a
// core, in the same run; speedup is the ratio of their wall times, and the load average before
// is reported, since other work on the machine takes cores away.
#include "experiments/batch.h"
#include "experiments/experiments.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>

namespace {

using namespace experiments;

std::vector<job> jobs_of(int pumps, int count) {
    std::vector<job> jobs;
    for (int i = 0; i < count; ++i) {
        auto index = static_cast<std::uint32_t>(i);
        jobs.push_back({{pumps, peak_hour, 800, 10 * 3600}, index, replication_seed(1, index)});
    }
    return jobs;
}

void use_data_dir() {
    setenv("FUELSIM_DATA", FUELSIM_DATA_DIR, 0);
}

void BM_BatchReplication(benchmark::State& state) {
    use_data_dir();
    constexpr int per_batch = 20;
    auto jobs = jobs_of(static_cast<int>(state.range(0)), per_batch);
    double wall = 0, inside = 0, loops = 0, passes = 0;
    long rss = 0;
    for (auto _ : state) {
        batch_result r = run_jobs(jobs, 1, false);
        wall += r.wall_seconds;
        inside += r.replication_seconds;
        loops += r.loop_seconds;
        passes += static_cast<double>(r.loop_passes);
        rss = std::max(rss, r.max_rss_kib);
    }
    auto n = static_cast<double>(state.iterations() * per_batch);
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
    state.counters["ms_per_replication"] = benchmark::Counter(1000 * wall / n);
    state.counters["in_replications"] = benchmark::Counter(inside / wall);
    state.counters["loop_ms_per_replication"] = benchmark::Counter(1000 * loops / n);
    state.counters["passes_per_replication"] = benchmark::Counter(passes / n);
    state.counters["loop_passes_per_s"] = benchmark::Counter(passes / loops);
    state.counters["worker_peak_rss_KiB"] = benchmark::Counter(static_cast<double>(rss));
}
BENCHMARK(BM_BatchReplication)
    ->ArgName("pumps")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BatchScaling(benchmark::State& state) {
    use_data_dir();
    auto jobs = jobs_of(1, 1000);
    int cores = available_cores();
    double load[1] = {0};
    for (auto _ : state) {
        getloadavg(load, 1);
        batch_result one = run_jobs(jobs, 1, false);
        // The workers of the second batch are forked from this process: let them not inherit
        // the first batch's results, as those of a real batch inherit none.
        one.runs = {};
        malloc_trim(0);
        batch_result all = run_jobs(jobs, cores, false);
        state.counters["jobs1_s"] = benchmark::Counter(one.wall_seconds);
        state.counters["all_cores_s"] = benchmark::Counter(all.wall_seconds);
        state.counters["speedup"] = benchmark::Counter(one.wall_seconds / all.wall_seconds);
        state.counters["speedup_per_core"] =
            benchmark::Counter(one.wall_seconds / all.wall_seconds / cores);
        state.counters["in_replications_all"] =
            benchmark::Counter(all.replication_seconds / (all.wall_seconds * cores));
        state.counters["worker_peak_rss_KiB"] =
            benchmark::Counter(static_cast<double>(std::max(one.max_rss_kib, all.max_rss_kib)));
    }
    state.counters["cores"] = benchmark::Counter(cores);
    state.counters["load_before"] = benchmark::Counter(load[0]);
}
BENCHMARK(BM_BatchScaling)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
