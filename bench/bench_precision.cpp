// What a batch run to a precision target costs beside a batch of a fixed number of runs: the
// whole `fuelsim batch` command (run_batch: the workers, the results files, the summary and the
// pictures), each in a process of its own forked from this one, its output to /dev/null.
//
// BM_PrecisionAgainstFixed/jobs: one pump and two at the peak hour with 200-litre tanks, from
// 10 runs to the target waiting_mean_s=0.5 (the stages 10, 20, 40, ... as the rule makes them),
// then a batch of a fixed --runs of the runs that took, alternated, the order swapped every
// time so that a machine getting busier or quieter weighs on both alike. Both write the same
// files (the benchmark stops with an error if the fixed batch's runs.csv differs).
// precision_over_fixed is the ratio of their summed wall times, median_pair_ratio the median of
// the ratios of the two batches run one after the other, which a burst of other work on the
// machine disturbs least; cpu_over_fixed and median_pair_cpu_ratio the same of the processor
// time of the command and its workers (wait4), which other work disturbs less than the wall
// time, and which counts the replications the batch to the target ran past its stop; runs is
// what the target took.
#include "experiments/experiments.h"
#include "experiments/provenance.h"
#include "platform/machine/host_file.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace experiments;

// A results file of the batch, or "" when it cannot be read.
std::string read_text(const std::string& path) {
    platform::file_problem problem;
    return platform::read_regular_file(path, std::uintmax_t{1} << 32, problem).value_or("");
}

struct cost {
    double wall = -1; // seconds; -1: the batch failed
    double cpu = 0;   // user and system seconds of its process and its workers
};

// The batch in a process of its own: what it cost.
cost timed_batch(const batch_options& options) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        int status = 1;
        try {
            status = run_batch(options);
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

void BM_PrecisionAgainstFixed(benchmark::State& state) {
    setenv("FUELSIM_DATA", FUELSIM_DATA_DIR, 0);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("fuelsim-bench-precision-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    batch_options precise;
    precise.pumps = {1, 2};
    precise.capacities = {200};
    precise.runs = 10;
    precise.precision = {"waiting_mean_s=0.5"};
    precise.max_runs = 5000;
    precise.jobs = static_cast<int>(state.range(0));
    precise.version = "bench";
    batch_options fixed = precise;
    fixed.precision.clear();
    fixed.max_runs = 0;

    double wall[2] = {0, 0}, cpu[2] = {0, 0};
    std::vector<double> ratios, cpu_ratios;
    bool precise_first = true;
    int round = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        double pair[2] = {0, 0}, pair_cpu[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn) {
            // The first batch is one to the target: the fixed ones take the runs it took.
            const bool staged = precise_first == (turn == 0);
            batch_options options = staged ? precise : fixed;
            options.out =
                (dir / ((staged ? "precise-" : "fixed-") + std::to_string(round))).string();
            const cost took = timed_batch(options);
            if (took.wall < 0) {
                state.SkipWithError("a batch failed");
                std::filesystem::remove_all(dir);
                return;
            }
            pair[staged ? 1 : 0] = took.wall;
            pair_cpu[staged ? 1 : 0] = took.cpu;
            if (staged && runs == 0) {
                const json record = parse_json(read_text(options.out + "/experiment.json"));
                runs = record["experiment"]["runs"].get<std::int64_t>();
                fixed.runs = static_cast<int>(runs);
            }
        }
        const std::string a = (dir / ("precise-" + std::to_string(round))).string();
        const std::string b = (dir / ("fixed-" + std::to_string(round))).string();
        if (read_text(a + "/runs.csv") != read_text(b + "/runs.csv")) {
            state.SkipWithError("the two batches' runs.csv differ");
            std::filesystem::remove_all(dir);
            return;
        }
        std::filesystem::remove_all(a);
        std::filesystem::remove_all(b);
        wall[0] += pair[0];
        wall[1] += pair[1];
        cpu[0] += pair_cpu[0];
        cpu[1] += pair_cpu[1];
        ratios.push_back(pair[1] / pair[0]);
        cpu_ratios.push_back(pair_cpu[1] / pair_cpu[0]);
        precise_first = !precise_first;
        ++round;
    }
    std::filesystem::remove_all(dir);
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    std::sort(cpu_ratios.begin(), cpu_ratios.end());
    state.counters["runs"] = benchmark::Counter(static_cast<double>(runs));
    state.counters["precision_s"] = benchmark::Counter(wall[1] / ratios.size());
    state.counters["fixed_s"] = benchmark::Counter(wall[0] / ratios.size());
    state.counters["precision_over_fixed"] = benchmark::Counter(wall[1] / wall[0]);
    state.counters["median_pair_ratio"] = benchmark::Counter(ratios[ratios.size() / 2]);
    state.counters["cpu_over_fixed"] = benchmark::Counter(cpu[1] / cpu[0]);
    state.counters["median_pair_cpu_ratio"] = benchmark::Counter(cpu_ratios[cpu_ratios.size() / 2]);
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["load_after"] = benchmark::Counter(load[0]);
}
BENCHMARK(BM_PrecisionAgainstFixed)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(8)
    ->Arg(15)
    ->Iterations(9)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
