// The shipped coverage table (docs/coverage.csv): a part of it made again from real runs, byte
// for byte, and what the whole says: intervals without a caution cover, those with one do not.
#include "experiments/station_state.h"
#include "tests/support/coverage_study.h"
#include "tests/support/file_contents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace coverage_study;
namespace fs = std::filesystem;

const fs::path docs = fs::path(FUELSIM_SOURCE_DIR) / "docs";

// The table's rows, without its header.
std::vector<std::vector<std::string>> table_records() {
    const std::string text = file_contents(docs / "coverage.csv");
    csv_reader reader{std::string_view(text)};
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    reader.next(row);
    while (reader.next(row)) rows.push_back(row);
    return rows;
}

// Two pumps at the moderate hour, 100 L: the zero-inflated configuration, where most vehicles
// wait not at all, at 10 runs, by t and by the bootstrap: the 200 batches of the table's batch
// of seed 103 (its first 2,000 replications) against the reference.
TEST(CoverageTable, APartMadeAgainFromRealRunsIsTheShippedTableByteForByte) {
    ASSERT_NE(std::getenv("FUELSIM_DATA"), nullptr)
        << "FUELSIM_DATA names no data directory with the pictures";
    reset_station_state();
    const fs::path dir =
        fs::temp_directory_path() / ("fuelsim-coverage-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    batch_options b;
    b.pumps = {2};
    b.hours = {moderate_hour};
    b.capacities = {100};
    b.runs = 2000;
    b.seed = 103;
    b.jobs = 4;
    b.write_events = false;
    b.out = dir.string();
    b.version = "test";
    ASSERT_EQ(run_batch(b), 0);
    const pool runs = read_pool({dir.string()});
    fs::remove_all(dir);
    const auto truth = read_reference(file_contents(docs / "coverage_reference.csv"));
    const key k{2, hour_order(moderate_hour), 100};
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(truth.count(k));
    table t;
    for (interval_method m : {interval_method::t, interval_method::bootstrap})
        evaluate(k, runs.at(k), truth.at(k), 10, 200, m, false, t);
    const std::string made = table_rows(t);

    std::string shipped;
    std::istringstream lines(file_contents(docs / "coverage.csv"));
    for (std::string line; std::getline(lines, line);)
        if (line.find(",2,moderate,100,10,") != std::string::npos) shipped += line + "\n";
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(made, shipped);
}

// Over every figure and configuration, at each n and by each method: the intervals without a
// caution cover at least 93 %; the cautioned ones cover less, by one and a half points at least,
// and so do those of each caution by itself. (The BCa interval at 10 and 30 runs is cautioned
// whatever the figure: there it has no uncautioned intervals.)
TEST(CoverageTable, IntervalsWithoutACautionCoverAndThoseWithOneAreThePoorOnes) {
    struct sum {
        long intervals = 0, covered = 0;
        double share() const { return static_cast<double>(covered) / intervals; }
    };
    std::map<std::string, sum> none, flagged;
    std::map<std::string, std::map<std::string, sum>> by_caution;
    const auto rows = table_records();
    ASSERT_GT(rows.size(), 1000u);
    for (const auto& r : rows) {
        ASSERT_EQ(r.size(), 11u);
        const std::string group = r[6] + " at " + r[5] + " runs";
        const long intervals = std::stol(r[8]), covered = std::stol(r[9]);
        sum& s = r[7] == "none" ? none[group] : flagged[group];
        s.intervals += intervals;
        s.covered += covered;
        if (r[7] != "none") {
            by_caution[group][r[7]].intervals += intervals;
            by_caution[group][r[7]].covered += covered;
        }
    }
    EXPECT_EQ(flagged.size(), 6u); // t and bootstrap at 10, 30 and 100 runs
    EXPECT_EQ(none.size(), 4u);    // t at each, bootstrap at 100
    EXPECT_FALSE(none.count("bootstrap at 10 runs") || none.count("bootstrap at 30 runs"));
    double below = 1;
    for (const auto& [group, f] : flagged) {
        SCOPED_TRACE(group);
        const double bar = none.count(group) ? none[group].share() : 0.95;
        if (none.count(group)) {
            EXPECT_GE(bar, 0.93) << none[group].covered << " of " << none[group].intervals;
        }
        EXPECT_LE(f.share(), bar - 0.015) << f.covered << " of " << f.intervals;
        for (const auto& [caution, c] : by_caution[group])
            if (c.intervals >= 100) {
                EXPECT_LT(c.share(), bar) << caution;
            }
        below = std::min(below, f.share());
    }
    // At 10 runs by t, the cautioned intervals cover less than nine times in ten.
    EXPECT_LT(flagged["t at 10 runs"].share(), 0.9);
}

// Every case the lookup cautions is one the table measured (a figure of the study, at a
// configuration and number of runs measured), so that a rename cannot leave a caution behind.
TEST(CoverageTable, TheLookupNamesOnlyMeasuredCases) {
    for (const poor_coverage& p : poor_coverages()) {
        bool figure = false;
        for (std::size_t f = 0; f < figure_count(); ++f)
            figure = figure || std::string(p.figure) == figure_name(f);
        EXPECT_TRUE(figure) << p.figure;
        EXPECT_LT(100 * p.covered, 92 * p.intervals) << p.figure;
        configuration c{p.pumps, hour_of_order(p.hour), p.capacity, 36000, 120};
        EXPECT_EQ(measured_caution(p.figure, c, p.runs, p.method), caution_kind::low_coverage);
    }
}

} // namespace
