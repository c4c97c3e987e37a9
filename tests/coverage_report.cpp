// How often the summary's 95 % intervals hold the long-run mean: 100 experiments of 10 runs of an
// ordinary configuration (one pump, peak hour, 100 litres) and of a zero-inflated one (two pumps,
// moderate hour, where most runs wait not at all), each interval against the mean of 2,000 other
// runs. The replications are run once by `fuelsim batch`; the intervals come from its runs.csv.
// The table goes to standard output (and to coverage_report.txt in the working directory); the
// bounds checked are loose, a fault and not chance being what they catch. Heavy: labelled `long`.
#include "experiments/coverage.h"
#include "experiments/experiments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace experiments;
namespace fs = std::filesystem;

constexpr int experiments_run = 100, runs_each = 10, reference_runs = 2000;
constexpr int resamples = 2000;

struct setting {
    const char* name;
    configuration config;
};
const setting settings[] = {
    {"1 pump, peak, 100 L", {1, peak_hour, 100, 36000, 120}},
    {"2 pumps, moderate, 100 L", {2, moderate_hour, 100, 36000, 120}},
};
const char* const figures[] = {"waiting_mean_s", "pump1_busy_share"};

// Each figure's column of a batch's runs.csv, in the replications' order.
std::map<std::string, std::vector<double>> columns_of(const fs::path& dir) {
    csv_reader reader((dir / "runs.csv").string(), std::size_t{1} << 30);
    std::vector<std::vector<std::string>> records;
    for (std::vector<std::string> record; reader.next(record);) records.push_back(record);
    std::map<std::string, std::vector<double>> out;
    if (records.empty()) return out;
    for (const char* f : figures) {
        auto at = std::find(records[0].begin(), records[0].end(), std::string(f));
        if (at == records[0].end()) continue;
        auto column = static_cast<std::size_t>(at - records[0].begin());
        for (std::size_t r = 1; r < records.size(); ++r)
            out[f].push_back(std::stod(records[r][column]));
    }
    return out;
}

// The replications of one configuration, run by the program as a user runs it.
std::map<std::string, std::vector<double>> batch(const fs::path& dir, const configuration& c,
                                                 int runs, std::uint32_t seed) {
    const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::string command = std::string("'") + FUELSIM_EXE + "' batch --pumps " +
                          std::to_string(c.pumps) + " --hours " + hour_name(c.hour) +
                          " --capacity " + std::to_string(c.capacity) + " --runs " +
                          std::to_string(runs) + " --seed " + std::to_string(seed) + " --jobs " +
                          std::to_string(cores) + " --out '" + dir.string() + "' >/dev/null";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return columns_of(dir);
}

double mean_of(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

struct coverage {
    double reference = 0;
    int t = 0, bca = 0;      // intervals that hold the reference
    int cautioned = 0;       // experiments whose t interval the summary says not to trust
    int t_trusted_cover = 0; // of the others, those whose t interval holds it
};

TEST(CoverageReport, IntervalsHoldTheLongRunMeanAsOftenAsTheySay) {
    const fs::path dir =
        fs::temp_directory_path() / ("fuelsim-coverage-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::map<std::pair<int, std::string>, coverage> table;
    for (int s = 0; s < 2; ++s) {
        const configuration& c = settings[s].config;
        // Two seeds: the reference runs are none of the experiments' runs.
        auto sample =
            batch(dir / ("sample-" + std::to_string(s)), c, experiments_run * runs_each, 1601);
        auto reference = batch(dir / ("reference-" + std::to_string(s)), c, reference_runs, 1602);
        for (const char* f : figures) {
            ASSERT_EQ(sample[f].size(), std::size_t{experiments_run * runs_each}) << f;
            ASSERT_EQ(reference[f].size(), std::size_t{reference_runs}) << f;
            coverage& cov = table[{s, f}];
            cov.reference = mean_of(reference[f]);
            for (int e = 0; e < experiments_run; ++e) {
                auto from = sample[f].begin() + e * runs_each;
                std::vector<double> values(from, from + runs_each);
                double low = 0, high = 0;
                ASSERT_TRUE(confidence_interval(values, low, high));
                const bool t_holds = low <= cov.reference && cov.reference <= high;
                cov.t += t_holds;
                // Experiment e as if it had been seeded e + 1: its own resampling streams.
                ASSERT_TRUE(bootstrap_interval(
                    values, resamples,
                    bootstrap_stream_seed(static_cast<std::uint32_t>(e + 1), c, f), low, high));
                cov.bca += low <= cov.reference && cov.reference <= high;
                // As the summary cautions t: from the values, or from the measured coverage.
                if (caution_of(values) != caution_kind::none ||
                    measured_caution(f, c, runs_each, interval_method::t) != caution_kind::none)
                    ++cov.cautioned;
                else
                    cov.t_trusted_cover += t_holds;
            }
        }
    }
    fs::remove_all(dir);

    std::ostringstream report;
    char line[200];
    std::snprintf(line, sizeof line, "%-26s  %-16s  %10s  %5s  %5s  %9s  %s\n", "configuration",
                  "figure", "reference", "t", "BCa", "cautioned", "t when trusted");
    report << "Coverage of 95 % intervals, " << experiments_run << " experiments of " << runs_each
           << " runs against the mean of " << reference_runs << " runs (BCa: " << resamples
           << " resamples)\n"
           << line;
    for (const auto& [key, cov] : table) {
        const int trusted = experiments_run - cov.cautioned;
        std::snprintf(line, sizeof line, "%-26s  %-16s  %10.4f  %5d  %5d  %9d  %d of %d\n",
                      settings[key.first].name, key.second.c_str(), cov.reference, cov.t, cov.bca,
                      cov.cautioned, cov.t_trusted_cover, trusted);
        report << line;
    }
    std::cout << report.str();
    std::ofstream("coverage_report.txt") << report.str();

    // The experiments guide shows this table: the same seeds give the same runs and intervals,
    // line for line.
    std::ifstream guide(FUELSIM_SOURCE_DIR "/docs/experiments.md");
    std::stringstream shown;
    shown << guide.rdbuf();
    std::istringstream lines(report.str());
    std::string l;
    std::getline(lines, l); // the title is the guide's words
    while (std::getline(lines, l))
        EXPECT_NE(shown.str().find("\n    " + l + "\n"), std::string::npos)
            << "docs/experiments.md lacks the coverage table's line: " << l;

    // An ordinary figure at 10 runs: t holds the mean nearly as often as it says.
    const coverage& ordinary = table[{0, "waiting_mean_s"}];
    EXPECT_GE(ordinary.t, 85);
    EXPECT_GE(ordinary.bca, 80);
    EXPECT_LE(ordinary.cautioned, 30) << "the caution is for figures that need it";
    // Most runs of two pumps at the moderate hour wait not at all: the summary says so in most
    // experiments, and the intervals still hold the mean more often than not.
    const coverage& zeros = table[{1, "waiting_mean_s"}];
    EXPECT_GE(zeros.cautioned, 60);
    EXPECT_GE(zeros.t, 50);
    EXPECT_GE(zeros.bca, 50);
    for (const auto& [key, cov] : table) EXPECT_GT(cov.reference, 0) << key.second;
}

} // namespace
