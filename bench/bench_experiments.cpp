// The batch runner through its real path: worker processes running their replications one
// after another, each a whole session of the program on the headless machine (welcome,
// options, the run of an 800-litre tank to its end, the notice, the report menu).
//
// BM_BatchReplication: 20 replications with one worker a measurement, seven measurements for
// the spread (mean, median, standard deviation), recording every event and summing the
// queues over time as a batch does (events:1), or neither (events:0, labelled so).
// ms_per_replication is the batch's wall time per replication; loop_ms_per_replication and
// loop_passes_per_s the simulation loop's part of it, to set beside BM_SinglePumpRun /
// BM_DoublePumpRun of bench_run (which time the loop alone, of one seed); in_replications is the
// share of the batch's time spent inside the sessions; worker_peak_rss_KiB the largest replication
// process; events_per_replication what was recorded.
//
// BM_EventsCost: what recording the events and summing the queues adds to a replication, in
// one run: batches of 20 replications with and without them in turn, the order swapped every
// time so that a machine getting busier or quieter weighs on both alike; with_over_without is
// the ratio of their wall times (in_replications_ratio of the time inside the sessions), and
// median_pair_ratio the median of the ratios of the two batches run one after the other, which
// a burst of other work on the machine disturbs least; events_csv_ms_per_replication is the time
// events.csv's rows then take to format, apart.
//
// BM_BatchScaling: 1000 single-pump replications, once with one worker and once with one a
// core, in the same run; speedup is the ratio of their wall times, and the load average before
// is reported, since other work on the machine takes cores away.
//
// BM_SummarizeMemory and BM_BatchMemory: the peak resident memory of the process that runs the
// command (getrusage of that process alone, forked from this one: not its workers), at two
// numbers of replications, and its growth from the one to the other. summarize merges two shards
// of made-up results (four configurations, two vehicles a run) of 10,000 and 100,000
// replications; batch runs 1,000 and 10,000 real replications of the smallest configuration (one
// pump, peak hour, 100 L) with a worker a core. Memory, not time: one iteration each.
#include "experiments/batch.h"
#include "experiments/experiments.h"
#include "tests/support/synthetic_results.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <unistd.h>

namespace {

using namespace experiments;

std::vector<job> jobs_of(int pumps, int count, bool record_events = true) {
    std::vector<job> jobs;
    for (int i = 0; i < count; ++i) {
        auto index = static_cast<std::uint32_t>(i);
        jobs.push_back({{pumps, peak_hour, 800, 10 * 3600},
                        index,
                        replication_seed(1, index),
                        record_events,
                        false,
                        replication_phase(1, index)});
    }
    return jobs;
}

void use_data_dir() {
    setenv("FUELSIM_DATA", FUELSIM_DATA_DIR, 0);
}

void BM_BatchReplication(benchmark::State& state) {
    use_data_dir();
    constexpr int per_batch = 20;
    const bool events = state.range(1) != 0;
    auto jobs = jobs_of(static_cast<int>(state.range(0)), per_batch, events);
    double wall = 0, inside = 0, loops = 0, passes = 0, recorded = 0;
    long rss = 0;
    for (auto _ : state) {
        batch_result r = run_jobs(jobs, 1, false);
        wall += r.wall_seconds;
        inside += r.replication_seconds;
        loops += r.loop_seconds;
        passes += static_cast<double>(r.loop_passes);
        rss = std::max(rss, r.max_rss_kib);
        for (const auto& run : r.runs) recorded += static_cast<double>(run.events.size());
    }
    state.SetLabel(events ? "recording events" : "no events recorded");
    auto n = static_cast<double>(state.iterations() * per_batch);
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
    state.counters["ms_per_replication"] = benchmark::Counter(1000 * wall / n);
    state.counters["in_replications"] = benchmark::Counter(inside / wall);
    state.counters["loop_ms_per_replication"] = benchmark::Counter(1000 * loops / n);
    state.counters["passes_per_replication"] = benchmark::Counter(passes / n);
    state.counters["loop_passes_per_s"] = benchmark::Counter(passes / loops);
    state.counters["worker_peak_rss_KiB"] = benchmark::Counter(static_cast<double>(rss));
    state.counters["events_per_replication"] = benchmark::Counter(recorded / n);
}
BENCHMARK(BM_BatchReplication)
    ->ArgNames({"pumps", "events"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EventsCost(benchmark::State& state) {
    use_data_dir();
    constexpr int per_batch = 20;
    const int pumps = static_cast<int>(state.range(0));
    const auto with = jobs_of(pumps, per_batch, true), without = jobs_of(pumps, per_batch, false);
    double wall[2] = {0, 0}, inside[2] = {0, 0}, csv = 0;
    std::vector<double> pair_ratios;
    bool with_first = true;
    for (auto _ : state) {
        double pair[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn) {
            const bool recording = with_first == (turn == 0);
            batch_result r = run_jobs(recording ? with : without, 1, false);
            if (recording && r.runs.front().events.empty()) {
                state.SkipWithError("the replications recorded no events");
                return;
            }
            wall[recording ? 1 : 0] += r.wall_seconds;
            inside[recording ? 1 : 0] += r.replication_seconds;
            pair[recording ? 1 : 0] = r.wall_seconds;
            if (!recording) continue;
            auto started = std::chrono::steady_clock::now();
            std::size_t bytes = events_csv_header().size();
            for (const auto& run : r.runs) bytes += events_csv_rows(run).size();
            benchmark::DoNotOptimize(bytes);
            csv +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        }
        pair_ratios.push_back(pair[1] / pair[0]);
        with_first = !with_first;
    }
    auto n = static_cast<double>(state.iterations() * per_batch);
    state.counters["with_ms_per_replication"] = benchmark::Counter(1000 * wall[1] / n);
    state.counters["without_ms_per_replication"] = benchmark::Counter(1000 * wall[0] / n);
    state.counters["with_over_without"] = benchmark::Counter(wall[1] / wall[0]);
    state.counters["in_replications_ratio"] = benchmark::Counter(inside[1] / inside[0]);
    std::sort(pair_ratios.begin(), pair_ratios.end());
    state.counters["median_pair_ratio"] = benchmark::Counter(pair_ratios[pair_ratios.size() / 2]);
    state.counters["events_csv_ms_per_replication"] = benchmark::Counter(1000 * csv / n);
}
BENCHMARK(BM_EventsCost)
    ->ArgName("pumps")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(40)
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

// A directory of the benchmark's own, gone with it.
struct scratch_dir {
    explicit scratch_dir(const std::string& name)
        : path(std::filesystem::temp_directory_path() /
               ("fuelsim-bench-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~scratch_dir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    std::filesystem::path path;
};

void report_growth(benchmark::State& state, const char* small_name, long small,
                   const char* big_name, long big) {
    if (small < 0 || big < 0) {
        state.SkipWithError("the command failed");
        return;
    }
    state.counters[small_name] = benchmark::Counter(static_cast<double>(small));
    state.counters[big_name] = benchmark::Counter(static_cast<double>(big));
    state.counters["growth_KiB"] = benchmark::Counter(static_cast<double>(big - small));
}

void BM_SummarizeMemory(benchmark::State& state) {
    use_data_dir();
    auto peak = [](std::uint32_t runs) {
        scratch_dir dir("summarize");
        summarize_options merge;
        for (int shard : {1, 2}) {
            const std::string d = dir / ("shard-" + std::to_string(shard));
            std::filesystem::create_directories(d);
            synthetic::write_shard(d, runs, shard, 2);
            merge.dirs.push_back(d);
        }
        merge.out = dir / "merged";
        merge.partial = true; // made up: no experiment.json
        return synthetic::peak_kib_of([&] { return summarize_results(merge) == 0; });
    };
    for (auto _ : state) {
        // Four configurations of 2,500 and of 25,000 replications.
        const long small = peak(2500), big = peak(25000);
        report_growth(state, "peak_KiB_10000", small, "peak_KiB_100000", big);
    }
    state.SetLabel("summarize of 2 made-up shards, the command's own peak RSS");
}
BENCHMARK(BM_SummarizeMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_BatchMemory(benchmark::State& state) {
    use_data_dir();
    auto peak = [](int runs) {
        scratch_dir dir("batch");
        batch_options batch;
        batch.runs = runs;
        batch.capacities = {100};
        batch.out = dir / "out";
        batch.version = "bench";
        return synthetic::peak_kib_of([&] { return run_batch(batch) == 0; });
    };
    for (auto _ : state) {
        const long small = peak(1000), big = peak(10000);
        report_growth(state, "peak_KiB_1000", small, "peak_KiB_10000", big);
    }
    state.counters["cores"] = benchmark::Counter(available_cores());
    state.SetLabel("batch of real replications, the parent's own peak RSS");
}
BENCHMARK(BM_BatchMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
