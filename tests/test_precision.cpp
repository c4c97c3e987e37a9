// Precision targets against hand-computed cases: when a target is met, the runs it needs, and the
// runs of the next stage.
#include "experiments/precision.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace experiments;

// The estimate of values 1, 2, 3, 4, 5 as the summary makes it: mean 3, s = sqrt(2.5), the t
// interval's half-width t(0.975, 4) s / sqrt(5) = 2.776445 * 1.581139 / 2.236068 = 1.963243.
figure_estimate one_to_five() {
    figure_estimate e;
    e.figure = "served";
    e.n = 5;
    e.mean = 3;
    e.sd = std::sqrt(2.5);
    e.has_interval = true;
    e.low = 3 - 1.963243;
    e.high = 3 + 1.963243;
    return e;
}

TEST(PrecisionTargets, MetAndRunsNeededAsComputedByHand) {
    struct row {
        const char* what;
        figure_estimate estimate;
        precision_target target;
        bool met;
        std::uint32_t runs_needed;
    } rows[] = {
        // (t s / h)^2 = (4.389996 / 2)^2 = 4.82: met, and no more than the 5 runs it has.
        {"1..5 to +-2", one_to_five(), {"served", 2, false}, true, 5},
        // (4.389996 / 1)^2 = 19.27: 20 runs.
        {"1..5 to +-1", one_to_five(), {"served", 1, false}, false, 20},
        // 50 % of the mean 3 is 1.5: (4.389996 / 1.5)^2 = 8.57: 9 runs.
        {"1..5 to +-50 %", one_to_five(), {"served", 50, true}, false, 9},
        // Just wider than wanted: not met, and at least one run more.
        {"1..5 to +-1.96", one_to_five(), {"served", 1.96, false}, false, 6},
    };
    for (const row& r : rows) {
        const target_check c = check_target(r.target, r.estimate);
        EXPECT_EQ(c.met, r.met) << r.what;
        EXPECT_EQ(c.runs_needed, r.runs_needed) << r.what;
        EXPECT_NEAR(c.half_width, 1.963243, 1e-9) << r.what;
    }

    // Ten runs all of one value: an interval of no width, which measures nothing; twice the runs.
    figure_estimate constant;
    constant.n = 10;
    constant.mean = constant.low = constant.high = 4;
    constant.has_interval = true;
    target_check c = check_target({"served", 1, false}, constant);
    EXPECT_FALSE(c.met);
    EXPECT_EQ(c.runs_needed, 20u);
    // One run: no interval; two runs. A relative target of a mean 0 wants no width at all.
    figure_estimate single;
    single.n = 1;
    single.mean = 3;
    c = check_target({"served", 1, false}, single);
    EXPECT_FALSE(c.met);
    EXPECT_FALSE(c.has_interval);
    EXPECT_EQ(c.runs_needed, 2u);
    figure_estimate around_zero = one_to_five();
    around_zero.mean = 0;
    c = check_target({"served", 10, true}, around_zero);
    EXPECT_FALSE(c.met);
    EXPECT_EQ(c.runs_needed, 10u);
}

TEST(PrecisionTargets, NextStageIsTheRunsNeededWithinATenthMoreAndTwiceAsMany) {
    struct row {
        std::uint32_t n, needed, max_runs, next;
    } rows[] = {
        {10, 500, 1000, 20},                   // at most twice as many
        {10, 12, 1000, 12},                    // as many as needed
        {10, 5, 1000, 11},                     // at least one more
        {100, 105, 1000, 110},                 // at least a tenth more
        {10, 500, 15, 15},                     // never past --max-runs
        {1, 2, 100, 2},        {3, 3, 100, 4}, // at least one more
    };
    for (const row& r : rows)
        EXPECT_EQ(next_stage(r.n, r.needed, r.max_runs), r.next)
            << r.n << " runs, " << r.needed << " needed";
}

TEST(PrecisionTargets, TextsTakenAndRefused) {
    precision_target t;
    ASSERT_TRUE(precision_target_from_text("waiting_mean_s=0.5", t));
    EXPECT_EQ(t.figure, "waiting_mean_s");
    EXPECT_EQ(t.half_width, 0.5);
    EXPECT_FALSE(t.relative);
    EXPECT_EQ(precision_target_text(t), "waiting_mean_s=0.5");
    ASSERT_TRUE(precision_target_from_text("served=2.50%", t));
    EXPECT_TRUE(t.relative);
    EXPECT_EQ(precision_target_text(t), "served=2.5%");
    for (const char* bad : {"served", "served=", "=1", "served=0", "served=.", "served=1.2.3",
                            "served=1e3", "served=-1", "served=1%%", "served=%", "nothing=1",
                            "served= 1", "served=inf", "served=0x1"})
        EXPECT_FALSE(precision_target_from_text(bad, t)) << bad;
}

} // namespace
