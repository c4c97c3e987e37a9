// Paired comparisons: the baseline as the command line names it, the paired and the unpaired
// interval on hand-computed cases, and differences.csv of a few replications made by hand.
#include "experiments/differences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace experiments;

configuration config_of(int pumps, int capacity) {
    configuration c;
    c.pumps = pumps;
    c.capacity = capacity;
    return c;
}

// ---- The baseline -------------------------------------------------------------------------------

TEST(Baseline, NamesAConfigurationOfTheExperiment) {
    const std::vector<configuration> configs = {config_of(1, 100), config_of(1, 200),
                                                config_of(2, 100), config_of(2, 200)};
    struct example {
        const char* text;
        configuration want;
    };
    const example examples[] = {
        {"", config_of(1, 100)},
        {"pumps=2", config_of(2, 100)},
        {"capacity=200,pumps=2", config_of(2, 200)},
        {"pumps=1,hour=peak,capacity=200,start=10:00:00,passrate=120", config_of(1, 200)},
    };
    for (const auto& e : examples) EXPECT_EQ(baseline_from_text(e.text, configs), e.want) << e.text;

    const char* const refused[] = {
        "pumps=3",         // no such configuration
        "hour=offpeak",    // nor this
        "passrate=60",     // nor this
        "pump=2",          // no such key
        "pumps",           // no value
        "pumps=2,",        // an empty part
        "pumps=2,pumps=1", // a key twice
        "capacity=abc",    // not a number
        "capacity=200.0",  // not a whole one
        "hour=night",      // no such hour
        "start=25:00:00",  // no such time
        "pumps=1;capacity=200",
    };
    for (const char* text : refused)
        EXPECT_THROW(baseline_from_text(text, configs), std::invalid_argument) << text;
}

// ---- Paired and unpaired intervals ------------------------------------------------------------

TEST(PairedDifference, MatchesHandComputedCases) {
    // Differences 3, 2, 4: mean 3, s = 1, t(0.975, 2) = 4.302653 -> 3 -+ 2.484138.
    // Unpaired: means 15 and 12, variances 7 and 4, se = sqrt(11/3); Welch's degrees of freedom
    // (11/3)^2 / ((7/3)^2/2 + (4/3)^2/2) = 242/65, t(0.975, 242/65) = 2.859817 -> 3 -+ 5.476133.
    paired_difference d = compare_paired({13, 14, 18}, {10, 12, 14});
    EXPECT_EQ(d.pairs, 3);
    EXPECT_DOUBLE_EQ(d.mean, 15);
    EXPECT_DOUBLE_EQ(d.baseline_mean, 12);
    EXPECT_DOUBLE_EQ(d.difference, 3);
    ASSERT_TRUE(d.has_interval);
    EXPECT_NEAR(d.paired_low, 3 - 2.484138, 1e-6);
    EXPECT_NEAR(d.paired_high, 3 + 2.484138, 1e-6);
    EXPECT_NEAR(d.unpaired_low, 3 - 5.476133, 1e-6);
    EXPECT_NEAR(d.unpaired_high, 3 + 5.476133, 1e-6);

    // A constant shift of widely spread values: pairing takes all the spread away. Unpaired:
    // variances 100 and 100 over 3 each, se = sqrt(200/3), degrees of freedom 4,
    // t(0.975, 4) = 2.776445 -> 5 -+ 22.669.
    d = compare_paired({15, 25, 35}, {10, 20, 30});
    EXPECT_DOUBLE_EQ(d.paired_low, 5);
    EXPECT_DOUBLE_EQ(d.paired_high, 5);
    EXPECT_NEAR(d.unpaired_low, 5 - 22.66955, 1e-4);
    EXPECT_NEAR(d.unpaired_high, 5 + 22.66955, 1e-4);

    // Both sides constant: no width either way.
    d = compare_paired({4, 4}, {1, 1});
    ASSERT_TRUE(d.has_interval);
    EXPECT_DOUBLE_EQ(d.unpaired_low, 3);
    EXPECT_DOUBLE_EQ(d.unpaired_high, 3);

    // One pair: a difference, no interval.
    d = compare_paired({4}, {1});
    EXPECT_EQ(d.pairs, 1);
    EXPECT_DOUBLE_EQ(d.difference, 3);
    EXPECT_FALSE(d.has_interval);
}

// ---- differences.csv ----------------------------------------------------------------------------

run_row run_of(const configuration& c, std::uint32_t replication, int served) {
    run_row r;
    r.config = c;
    r.replication = replication;
    r.served = served;
    r.arrivals = served;
    r.length = 3600;
    r.busy[0] = 1800;
    return r;
}

std::vector<std::vector<std::string>> data_rows(const std::string& csv) {
    csv_reader reader(csv);
    std::vector<std::vector<std::string>> rows;
    for (std::vector<std::string> row; reader.next(row);) rows.push_back(row);
    rows.erase(rows.begin());
    return rows;
}

TEST(DifferencesCsv, PairsReplicationsByIndexAndLeavesOutTheUnmatched) {
    const configuration one = config_of(1, 100), two = config_of(2, 100);
    // The baseline lacks replication 4, the other configuration replication 3: three pairs, the
    // case of compare_paired above.
    const std::vector<run_row> runs = {run_of(one, 0, 10), run_of(one, 1, 12), run_of(one, 2, 14),
                                       run_of(one, 3, 20), run_of(two, 0, 13), run_of(two, 1, 14),
                                       run_of(two, 2, 18), run_of(two, 4, 30)};
    const std::string csv = differences_csv(runs, one);
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "pumps,hour,capacity,start,passrate,baseline_pumps,baseline_hour,baseline_capacity,"
              "baseline_start,baseline_passrate,figure,pairs,mean,baseline_mean,difference,"
              "paired_ci95_low,paired_ci95_high,method,caution,welch_illustration_ci95_low,"
              "welch_illustration_ci95_high");
    auto rows = data_rows(csv);
    // Every figure but pump 2's busy share and its lane's, which the baseline's single pump
    // lacks.
    std::vector<std::string> figures;
    for (const auto& row : rows) figures.push_back(row[10]);
    EXPECT_EQ(figures,
              (std::vector<std::string>{
                  "served", "waiting_mean_s", "waiting_median_s", "waiting_p90_s", "waiting_max_s",
                  "turned_away_share", "vehicles_per_hour", "pump1_busy_share", "lane1_queued_mean",
                  "queued_mean", "lane1_in_station_mean", "in_station_mean", "full_share",
                  "queue_time_mean_s", "station_time_mean_s", "departed_per_hour"}));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{
                           "2",     "peak",     "100",   "10:00:00", "120", "1",      "peak",
                           "100",   "10:00:00", "120",   "served",   "3",   "15.000", "12.000",
                           "3.000", "0.516",    "5.484", "t",        "",    "-2.476", "8.476"}));
    // Served in an hour each: vehicles an hour as served; the same busy half hour, a difference
    // of no width.
    EXPECT_EQ(std::vector<std::string>(rows[6].begin() + 11, rows[6].end()),
              (std::vector<std::string>{"3", "15.000", "12.000", "3.000", "0.516", "5.484", "t", "",
                                        "-2.476", "8.476"}));
    EXPECT_EQ(std::vector<std::string>(rows[7].begin() + 11, rows[7].end()),
              (std::vector<std::string>{"3", "0.5000", "0.5000", "0.0000", "0.0000", "0.0000", "t",
                                        "constant", "0.0000", "0.0000"}));

    // With the two-pump configuration as the baseline, the one-pump one is compared with it.
    rows = data_rows(differences_csv(runs, two));
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0][0], "1");
    EXPECT_EQ(rows[0][14], "-3.000");

    // A configuration alone has nothing to be compared with: the header only.
    EXPECT_TRUE(data_rows(differences_csv({run_of(one, 0, 10)}, one)).empty());
}

// A difference every pair shares has an interval of no width, and is cautioned so; one most pairs
// share is cautioned too. With the bootstrap, the paired interval is the BCa bootstrap's of the
// differences, the Welch illustration unchanged.
TEST(DifferencesCsv, CautionsTheDifferencesAndTakesTheSummarysMethod) {
    const configuration one = config_of(1, 100), two = config_of(2, 100);
    std::vector<run_row> runs;
    // Served: the same in pairs 0 to 5, one more in pairs 6 and 7, in the two-pump runs.
    for (std::uint32_t i = 0; i < 8; ++i) runs.push_back(run_of(one, i, 10 + static_cast<int>(i)));
    for (std::uint32_t i = 0; i < 8; ++i)
        runs.push_back(run_of(two, i, 10 + static_cast<int>(i) + (i >= 6 ? 1 : 0)));
    auto row_of = [](const std::vector<std::vector<std::string>>& rows, const std::string& f) {
        for (const auto& r : rows)
            if (r[10] == f) return r;
        return std::vector<std::string>{};
    };
    const auto t_rows = data_rows(differences_csv(runs, one));
    // Every run's pump 1 is busy half its hour in both: the difference 0 with no width.
    const auto busy = row_of(t_rows, "pump1_busy_share");
    ASSERT_EQ(busy.size(), 21u);
    EXPECT_EQ(std::vector<std::string>(busy.begin() + 14, busy.begin() + 19),
              (std::vector<std::string>{"0.0000", "0.0000", "0.0000", "t", "constant"}));
    EXPECT_EQ(row_of(t_rows, "served")[18], "mostly_one_value");

    interval_options bootstrap;
    bootstrap.method = interval_method::bootstrap;
    bootstrap.resamples = 500;
    bootstrap.seed = 9;
    const auto b_rows = data_rows(differences_csv(runs, one, bootstrap));
    const std::vector<double> differences = {0, 0, 0, 0, 0, 0, 1, 1};
    double low = 0, high = 0;
    ASSERT_TRUE(bootstrap_interval(differences, 500,
                                   bootstrap_stream_seed(9, two, "difference served"), low, high));
    const auto served = row_of(b_rows, "served");
    EXPECT_EQ(served[15], fixed(low, 3));
    EXPECT_EQ(served[16], fixed(high, 3));
    EXPECT_EQ(served[17], "bootstrap");
    EXPECT_EQ(served[18], "mostly_one_value");
    // The Welch illustration does not depend on the method.
    const auto t_served = row_of(t_rows, "served");
    EXPECT_EQ(std::vector<std::string>(served.begin() + 19, served.end()),
              std::vector<std::string>(t_served.begin() + 19, t_served.end()));
}

TEST(DifferencesCsv, ComparesEachPumpBothHave) {
    const configuration small = config_of(2, 100), large = config_of(2, 200);
    std::vector<run_row> runs;
    for (std::uint32_t i = 0; i < 2; ++i) {
        run_row a = run_of(small, i, 10), b = run_of(large, i, 20);
        a.busy[1] = 900;
        b.busy[1] = 1800 + 360 * static_cast<int>(i);
        // Waiting 2 and 4 s in the small tank's runs, 5 and 9 s in the large one's.
        a.vehicles = {vehicle_row{}, vehicle_row{}};
        a.vehicles[0].waiting = 0;
        a.vehicles[1].waiting = 4 + 4 * static_cast<int>(i);
        b.vehicles = {vehicle_row{}};
        b.vehicles[0].waiting = 5 + 4 * static_cast<int>(i);
        runs.push_back(a);
        runs.push_back(b);
    }
    std::sort(runs.begin(), runs.end(), [](const run_row& x, const run_row& y) {
        return x.config < y.config || (x.config == y.config && x.replication < y.replication);
    });
    auto rows = data_rows(differences_csv(runs, small));
    ASSERT_EQ(rows.size(), 19u);
    // Waiting: differences 3 and 5, mean 4, s = sqrt(2), t(0.975, 1) = 12.706205 -> 4 -+ 12.706.
    EXPECT_EQ(rows[1][10], "waiting_mean_s");
    EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 11, rows[1].begin() + 17),
              (std::vector<std::string>{"2", "7.000", "3.000", "4.000", "-8.706", "16.706"}));
    // Pump 2: busy 0.25 and 0.25 against 0.5 and 0.6.
    EXPECT_EQ(rows[8][10], "pump2_busy_share");
    EXPECT_EQ(std::vector<std::string>(rows[8].begin() + 11, rows[8].begin() + 15),
              (std::vector<std::string>{"2", "0.5500", "0.2500", "0.3000"}));
}

} // namespace
