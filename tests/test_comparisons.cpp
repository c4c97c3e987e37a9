// Many comparisons and the factors' effects: Holm's adjustment on a hand-computed case,
// comparisons.csv and effects.csv of replications made by hand whose differences and effects
// are known, and a design that is not every combination of its factors' levels.
#include "experiments/comparisons.h"
#include "experiments/effects.h"
#include "experiments/run_figures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace experiments;

// The rows of a CSV text whose figure column holds `figure`, without their line ends.
std::vector<std::string> rows_of(const std::string& csv, const std::string& figure) {
    std::vector<std::string> rows;
    std::istringstream lines(csv);
    std::string line;
    while (std::getline(lines, line, '\n')) {
        EXPECT_TRUE(line.ends_with('\r')) << "not a CRLF record: " << line;
        line.pop_back();
        if (line.find("," + figure + ",") != std::string::npos) rows.push_back(line);
    }
    return rows;
}

run_row run_of(int pumps, hour_type hour, int capacity, std::uint32_t replication, int served) {
    run_row run;
    run.config.pumps = pumps;
    run.config.hour = hour;
    run.config.capacity = capacity;
    run.replication = replication;
    run.served = served;
    return run;
}

// ---- Holm's adjustment ----------------------------------------------------------------------

TEST(Holm, StepsDownOnAHandComputedCase) {
    // Sorted: 0.005, 0.01, 0.03, 0.035, 0.6, 0.7 (m = 6), times 6, 5, 4, 3, 2, 1:
    // 0.03, 0.05, 0.12, 0.105 -> 0.12 (never below the one before), 1.2 -> 1 (at most 1),
    // 0.7 -> 1. In the given order:
    const std::vector<double> adjusted = holm_adjusted({0.01, 0.035, 0.03, 0.005, 0.6, 0.7});
    const std::vector<double> want = {0.05, 0.12, 0.12, 0.03, 1, 1};
    ASSERT_EQ(adjusted.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_DOUBLE_EQ(adjusted[k], want[k]) << k;
    // Equal p-values step in their order and end alike: 3 * 0.02 = 0.06, 2 * 0.02 -> 0.06.
    EXPECT_EQ(holm_adjusted({0.02, 0.5, 0.02}), (std::vector<double>{0.06, 0.5, 0.06}));
    EXPECT_TRUE(holm_adjusted({}).empty());
    EXPECT_EQ(probability_text(0.0350987), "0.0351");
    EXPECT_EQ(probability_text(1.2549e-7), "1.255e-07");
    EXPECT_EQ(probability_text(1), "1");
}

// ---- comparisons.csv ------------------------------------------------------------------------

TEST(Comparisons, EveryPairPairedByReplicationAndAdjustedTogether) {
    // Vehicles served by three tanks in three replications; the runs have no vehicles, so every
    // other figure is 0 and its differences constant (no test). 200 - 100: 3, 2, 4; 300 - 100: 5
    // each time; 300 - 200: 2, 3, 1.
    const int served[3][3] = {{10, 12, 14}, {13, 14, 18}, {15, 17, 19}};
    std::vector<run_row> runs;
    for (int tank = 0; tank < 3; ++tank)
        for (std::uint32_t i = 0; i < 3; ++i)
            runs.push_back(run_of(1, peak_hour, 100 * (tank + 1), i, served[tank][i]));
    const std::string csv = comparisons_csv(runs, nullptr);
    EXPECT_EQ(csv.substr(0, csv.find('\r')),
              "pumps,hour,capacity,start,passrate,versus_pumps,versus_hour,versus_capacity,"
              "versus_start,versus_passrate,figure,pairs,difference,ci95_low,ci95_high,p_value,"
              "holm_p_value,simultaneous_ci95_low,simultaneous_ci95_high,caution");
    // 200 - 100: mean 3, s = 1, se = 1/sqrt(3); t(0.975, 2) = 4.302653 -> 3 -+ 2.484; t = 5.196,
    // p = 1 - t / sqrt(t^2 + 2) = 0.03510 (Student's t with 2 degrees of freedom). 300 - 200:
    // mean 2, t = 3.464, p = 0.07418. The family is these two: Holm gives 2 * 0.0351 = 0.0702
    // and max(0.0702, 0.07418); the simultaneous intervals are at 0.05 / 2, t(1 - 0.0125, 2) =
    // 6.205347 -> -+ 3.583.
    EXPECT_EQ(
        rows_of(csv, "served"),
        (std::vector<std::string>{
            "1,peak,200,10:00:00,120,1,peak,100,10:00:00,120,served,3,3.000,0.516,5.484,0.0351,"
            "0.0702,-0.583,6.583,",
            "1,peak,300,10:00:00,120,1,peak,100,10:00:00,120,served,3,5.000,5.000,5.000,,,5.000,"
            "5.000,constant",
            "1,peak,300,10:00:00,120,1,peak,200,10:00:00,120,served,3,2.000,-0.484,4.484,0.07418,"
            "0.07418,-1.583,5.583,",
        }));
    const std::vector<std::string> waiting = rows_of(csv, "waiting_mean_s");
    ASSERT_EQ(waiting.size(), 3u);
    EXPECT_TRUE(waiting[0].ends_with(",0.000,0.000,0.000,,,0.000,0.000,constant")) << waiting[0];

    // Against a baseline: each other configuration against it, the same differences.
    const configuration baseline = runs[3].config; // 200 litres
    EXPECT_EQ(
        rows_of(comparisons_csv(runs, &baseline), "served"),
        (std::vector<std::string>{
            "1,peak,100,10:00:00,120,1,peak,200,10:00:00,120,served,3,-3.000,-5.484,-0.516,0.0351,"
            "0.0702,-6.583,0.583,",
            "1,peak,300,10:00:00,120,1,peak,200,10:00:00,120,served,3,2.000,-0.484,4.484,0.07418,"
            "0.07418,-1.583,5.583,",
        }));

    // A replication one configuration lacks is left out of every pair.
    runs.push_back(run_of(1, peak_hour, 100, 3, 99));
    EXPECT_EQ(rows_of(comparisons_csv(runs, nullptr), "served"), rows_of(csv, "served"));

    // Differences 0, 0, 0, 0, 6: tested, but mostly 0, which the row says. Mean 1.2, s =
    // sqrt(7.2), se = 1.2, t = 1 with 4 degrees of freedom: p = 0.3739; the only test, so Holm
    // leaves it, and the simultaneous interval is the 95 % one, t(0.975, 4) = 2.776445.
    std::vector<run_row> alike;
    const int mostly[2][5] = {{10, 11, 12, 13, 14}, {10, 11, 12, 13, 20}};
    for (int tank = 0; tank < 2; ++tank)
        for (std::uint32_t i = 0; i < 5; ++i)
            alike.push_back(run_of(1, peak_hour, 100 * (tank + 1), i, mostly[tank][i]));
    EXPECT_EQ(
        rows_of(comparisons_csv(alike, nullptr), "served"),
        std::vector<std::string>{"1,peak,200,10:00:00,120,1,peak,100,10:00:00,120,served,5,"
                                 "1.200,-2.132,4.532,0.3739,0.3739,-2.132,4.532,mostly_zero"});
}

TEST(Comparisons, TooManyPairsAreComparedOnlyWithABaseline) {
    std::vector<configuration> configs(most_paired_configurations + 1);
    for (std::size_t k = 0; k < configs.size(); ++k) configs[k].passrate = static_cast<int>(k + 1);
    const replications_source none = [](std::size_t, const replication_visitor&) {};
    const std::string csv = comparisons_csv(configs, nullptr, none);
    EXPECT_EQ(csv.find('\n') + 1, csv.size()) << "rows for 5,050 pairs";
    EXPECT_EQ(why_no_pairs(configs, nullptr),
              "the 101 configurations make 5050 pairs, more than the 4950 of 100; --baseline "
              "compares each with the one it names");
    EXPECT_EQ(why_no_pairs(configs, &configs[3]), "");
    EXPECT_EQ(rows_of(comparisons_csv(configs, &configs[3], none), "served").size(), 100u);
    configs.pop_back();
    EXPECT_EQ(why_no_pairs(configs, nullptr), "");
}

TEST(Comparisons, KeepTheFamilysChanceOfAnyFalseDifferenceWithinFivePerCent) {
    // Five configurations that do not differ: every figure of replication i is its luck, shared
    // by all five (sd 3), plus noise of its own (sd 1). 400 such experiments of 10 replications,
    // each with 10 pairs x 16 figures = 160 comparisons, drawn from a fixed seed.
    std::vector<configuration> configs(5);
    for (int k = 0; k < 5; ++k) configs[k].capacity = 100 * (k + 1);
    std::mt19937_64 random(20261231);
    std::normal_distribution<double> normal(0, 1);
    const int experiments = 400, replications = 10;
    int any_unadjusted = 0, any_holm = 0, any_outside = 0;
    for (int e = 0; e < experiments; ++e) {
        std::vector<std::vector<std::vector<double>>> values(run_figures().size());
        for (auto& figure : values)
            for (int i = 0; i < replications; ++i) {
                const double luck = 3 * normal(random);
                figure.emplace_back();
                for (int k = 0; k < 5; ++k) figure.back().push_back(luck + normal(random));
            }
        const std::string csv =
            comparisons_csv(configs, nullptr, [&](std::size_t f, const replication_visitor& visit) {
                for (const auto& replication : values[f]) visit(replication);
            });
        bool unadjusted = false, holm = false, outside = false;
        std::istringstream lines(csv);
        std::string line;
        std::getline(lines, line); // the header
        int rows = 0;
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
            ASSERT_EQ(fields.size(), 20u) << line; // the caution, empty, ends with "\r"
            ++rows;
            unadjusted = unadjusted || std::stod(fields[15]) < 0.05;
            holm = holm || std::stod(fields[16]) < 0.05;
            outside = outside || std::stod(fields[17]) > 0 || std::stod(fields[18]) < 0;
        }
        ASSERT_EQ(rows, 160);
        any_unadjusted += unadjusted;
        any_holm += holm;
        any_outside += outside;
    }
    // Unadjusted, nearly every experiment finds a difference somewhere (1 - 0.95^160). Holm's
    // and the simultaneous intervals' chance is at most 5 %: 20 of 400 expected at most, 4.4 the
    // standard deviation of the count; and an interval that leaves out 0 is a Holm rejection.
    EXPECT_GE(any_unadjusted, 390);
    EXPECT_LE(any_holm, 33);
    EXPECT_LE(any_outside, any_holm);
    std::printf("experiments with a false difference: %d unadjusted, %d by Holm, %d by the "
                "simultaneous intervals, of %d\n",
                any_unadjusted, any_holm, any_outside, experiments);
}

// ---- effects.csv --------------------------------------------------------------------------------

TEST(Effects, AFullFactorialDesignsKnownEffectsToTheDigit) {
    // served = 100 + u_i (the replication's luck, shared by all) + (2 pumps) (10 + e_i)
    //        - 4 (moderate hour) + 7 or 15 (200 or 300 litres) + 3 or 6 (2 pumps at 200 or 300)
    //        + f_i (2 pumps at the moderate hour),
    // e = 1, -1, 2, -2 and f = 2, 0, 4, 2 over four replications.
    const int u[4] = {0, 5, -3, 9}, e[4] = {1, -1, 2, -2}, f[4] = {2, 0, 4, 2};
    const int tank[3] = {0, 7, 15}, pumps_by_tank[3] = {0, 3, 6};
    std::vector<run_row> runs;
    for (int pumps : {1, 2})
        for (hour_type hour : {peak_hour, moderate_hour})
            for (int t = 0; t < 3; ++t)
                for (std::uint32_t i = 0; i < 4; ++i) {
                    const bool two = pumps == 2, moderate = hour == moderate_hour;
                    const int served = 100 + u[i] + (two ? 10 + e[i] + pumps_by_tank[t] : 0) +
                                       (moderate ? -4 : 0) + tank[t] + (two && moderate ? f[i] : 0);
                    runs.push_back(run_of(pumps, hour, 100 * (t + 1), i, served));
                }
    const std::string csv = effects_csv(runs);
    EXPECT_EQ(csv.substr(0, csv.find('\r')),
              "term,factor,level,base_level,by_factor,by_level,by_base_level,figure,replications,"
              "effect,ci95_low,ci95_high,p_value,caution");
    // Two pumps against one, over both hours and all tanks: 10 + e_i + 3 (the mean of 0, 3, 6)
    // + f_i / 2 = 15, 12, 17, 12: mean 14, s = sqrt(6), t(0.975, 3) = 3.182446 -> 14 -+ 3.898.
    // The moderate hour against the peak: -4 + f_i / 2 = -3, -4, -2, -3 -> -3 -+ 1.299. 200 and
    // 300 litres against 100: 7 + 1.5 and 15 + 3 every time. The second pump's effect at the
    // moderate hour less at the peak: f_i, 2 -+ 2.598; at 200 and 300 litres less at 100: 3 and
    // 6; the hour's effect does not depend on the tank. u_i is in none of them.
    EXPECT_EQ(rows_of(csv, "served"),
              (std::vector<std::string>{
                  "main,pumps,2,1,,,,served,4,14.000,10.102,17.898,0.001437,",
                  "main,hour,moderate,peak,,,,served,4,-3.000,-4.299,-1.701,0.005208,",
                  "main,capacity,200,100,,,,served,4,8.500,8.500,8.500,,constant",
                  "main,capacity,300,100,,,,served,4,18.000,18.000,18.000,,constant",
                  "interaction,pumps,2,1,hour,moderate,peak,served,4,2.000,-0.598,4.598,0.09172,",
                  "interaction,pumps,2,1,capacity,200,100,served,4,3.000,3.000,3.000,,constant",
                  "interaction,pumps,2,1,capacity,300,100,served,4,6.000,6.000,6.000,,constant",
                  "interaction,hour,moderate,peak,capacity,200,100,served,4,0.000,0.000,0.000,,"
                  "constant",
                  "interaction,hour,moderate,peak,capacity,300,100,served,4,0.000,0.000,0.000,,"
                  "constant",
              }));
    // The second pump's own figures are not in every configuration: no effects of them.
    EXPECT_TRUE(rows_of(csv, "pump2_busy_share").empty());
    std::vector<configuration> configs;
    replications_of(runs, configs);
    EXPECT_EQ(why_not_factorial(configs), "");

    // Without two pumps at the moderate hour and 300 litres the design is not full: no rows,
    // and why.
    std::erase_if(runs, [](const run_row& r) {
        return r.config.pumps == 2 && r.config.hour == moderate_hour && r.config.capacity == 300;
    });
    const std::string partial = effects_csv(runs);
    EXPECT_EQ(partial, csv.substr(0, csv.find('\n') + 1));
    replications_of(runs, configs);
    EXPECT_EQ(why_not_factorial(configs),
              "the 11 configurations are not every combination of the levels of pumps (1, 2), "
              "hour (peak, moderate) and capacity (100, 200, 300), which make 12");
}

} // namespace
