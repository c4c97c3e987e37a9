// summarize's reading of results files, in rows a second.
//
// Both benchmarks read one directory of made-up results as --batch writes them (four
// configurations, 25,000 replications each: 100,000 runs, each a row of runs.csv, two of
// vehicles.csv and about ten of events.csv), written once before the first measurement.
//
// FUELSIM_BENCH_RESULTS names a directory of real results to read instead (as `fuelsim batch`
// wrote them; it is read, never changed).
//
// BM_SummarizeReading: the results read back a run at a time through results_reader, the reader
// summarize merges its directories with, every value's range and the files' agreement checked.
// rows_per_s counts the rows of all three files.
//
// BM_WorkerRowsRead: one run's rows of the three files read back as one run (read_run) through
// the same reader, with every check, for 100 made-up runs; time_per_result is the time of one.
// (A batch's parent no longer does this: its workers send their runs beside their rows.)
//
// BM_SummarizeCommand: the whole summarize command on that directory (read, merged into new
// results files, summary.csv, intervals.csv, differences.csv and the pictures), in the same rows
// a second of what it reads.
#include "experiments/experiments.h"
#include "experiments/records.h"
#include "tests/support/synthetic_results.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace experiments;

constexpr std::uint32_t runs_per_configuration = 25000;

// The made-up results, written once, and their rows.
struct results_dir {
    results_dir()
        : path(std::filesystem::temp_directory_path() /
               ("fuelsim-bench-summarize-" + std::to_string(::getpid()))) {
        if (const char* real = std::getenv("FUELSIM_BENCH_RESULTS")) {
            path = real;
            made = false;
        } else {
            std::filesystem::remove_all(path);
            std::filesystem::create_directories(path);
            synthetic::write_shard(path.string(), runs_per_configuration);
        }
        results_reader reader(path.string());
        for (run_row run; reader.next(run);) rows += 1 + run.vehicles.size() + run.events.size();
    }
    ~results_dir() {
        if (made) std::filesystem::remove_all(path);
    }
    std::filesystem::path path;
    bool made = true;
    std::size_t rows = 0;
};

const results_dir& results() {
    static const results_dir dir;
    return dir;
}

void report(benchmark::State& state, std::size_t rows) {
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows));
}

void BM_SummarizeReading(benchmark::State& state) {
    const results_dir& dir = results();
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        results_reader reader(dir.path.string());
        for (run_row run; reader.next(run);) rows += 1 + run.vehicles.size() + run.events.size();
    }
    if (rows != dir.rows) state.SkipWithError("the rows read are not those written");
    report(state, rows);
}
BENCHMARK(BM_SummarizeReading)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_SummarizeCommand(benchmark::State& state) {
    setenv("FUELSIM_DATA", FUELSIM_DATA_DIR, 0);
    const results_dir& dir = results();
    const auto out = (std::filesystem::temp_directory_path() /
                      ("fuelsim-bench-summarized-" + std::to_string(::getpid())))
                         .string();
    for (auto _ : state) {
        std::filesystem::remove_all(out);
        summarize_options options;
        options.dirs = {dir.path.string()};
        options.out = out;
        options.partial = true; // made up: no experiment.json
        if (summarize_results(options) != 0) {
            state.SkipWithError("summarize failed");
            break;
        }
    }
    std::filesystem::remove_all(out);
    report(state, dir.rows);
}
BENCHMARK(BM_SummarizeCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What a batch's parent does with each replication's result: the rows its worker wrote read back
// as one run (read_run), through the same reader.
void BM_WorkerRowsRead(benchmark::State& state) {
    std::vector<run_rows> results;
    std::size_t rows = 0;
    for (std::uint32_t r = 0; r < 100; ++r) {
        const run_row run = synthetic::run_of(static_cast<int>(r % 4), r);
        results.push_back(rows_of(run));
        rows += 1 + run.vehicles.size() + run.events.size();
    }
    for (auto _ : state)
        for (const auto& result : results) benchmark::DoNotOptimize(read_run(result));
    state.counters["rows_per_s"] = benchmark::Counter(
        static_cast<double>(rows * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["time_per_result"] =
        benchmark::Counter(static_cast<double>(state.iterations() * results.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WorkerRowsRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
