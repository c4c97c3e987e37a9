// The per-vehicle figures pooled over runs: the ratio estimator and its intervals over runs, and
// the per-vehicle quantiles as waiting.png's curves have them.
#include "experiments/pictures.h"
#include "experiments/pooled.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace experiments;

// Three runs: 10 s of waiting over 2 vehicles, none over 1, 20 s over 3. By hand: the ratio
// 30 / 6 = 5; mean(x) = 2; d = (y - 5 x) / 2 = 0, -2.5, 2.5; sum d^2 = 12.5; se = sqrt(12.5 /
// (3 * 2)) = 1.443376; t(0.975, 2) = 4.302653; half-width 6.210344.
TEST(PooledFigures, TheDeltaIntervalOfARatioIsTheHandComputedOne) {
    const ratio_estimate r = ratio_t({10, 0, 20}, {2, 1, 3});
    ASSERT_TRUE(r.has_value);
    ASSERT_TRUE(r.has_interval);
    EXPECT_DOUBLE_EQ(r.ratio, 5.0);
    EXPECT_NEAR(r.low, 5 - 6.210344, 1e-6);
    EXPECT_NEAR(r.high, 5 + 6.210344, 1e-6);
    // The per-run mean of the same runs is another figure: (5 + 0 + 6.667) / 3 = 3.889.
    EXPECT_NEAR(mean_of({10.0 / 2, 0.0 / 1, 20.0 / 3}), 3.889, 1e-3);
}

// With one vehicle a run the pooled figure is the per-run mean, and its intervals are the mean's
// to the last bit: t, and the bootstrap drawing the same resamples of the same stream.
TEST(PooledFigures, WithOneVehicleARunTheRatioIntervalsAreTheMeansOnes) {
    const std::vector<double> y = {3, 0, 0, 12, 7, 1, 0, 4, 30, 2};
    const std::vector<double> ones(y.size(), 1.0);
    double low = 0, high = 0;
    ASSERT_TRUE(confidence_interval(y, low, high));
    const ratio_estimate t = ratio_t(y, ones);
    EXPECT_DOUBLE_EQ(t.ratio, mean_of(y));
    EXPECT_NEAR(t.low, low, 1e-12);
    EXPECT_NEAR(t.high, high, 1e-12);
    ASSERT_TRUE(bootstrap_interval(y, 2000, 77, low, high));
    const ratio_estimate b = ratio_bootstrap(y, ones, 2000, 77);
    EXPECT_NEAR(b.low, low, 1e-12);
    EXPECT_NEAR(b.high, high, 1e-12);
}

TEST(PooledFigures, RunsWithoutVehiclesOrSpreadGiveNoValueOrAnIntervalOfNoWidth) {
    EXPECT_FALSE(ratio_t({0, 0}, {0, 0}).has_value);
    EXPECT_FALSE(ratio_bootstrap({0, 0}, {0, 0}, 100, 1).has_value);
    const ratio_estimate one = ratio_t({4}, {2});
    EXPECT_TRUE(one.has_value);
    EXPECT_FALSE(one.has_interval);
    // Every run waits 2 s a vehicle: no spread between runs, whatever their sizes.
    const configuration c;
    const pooled_figure& waiting = pooled_figures()[0];
    for (interval_method m : {interval_method::t, interval_method::bootstrap}) {
        interval_options o;
        o.method = m;
        const figure_estimate e = pooled_estimate(c, waiting, {4, 10, 6}, {2, 5, 3}, o);
        EXPECT_DOUBLE_EQ(e.mean, 2.0);
        EXPECT_DOUBLE_EQ(e.low, 2.0);
        EXPECT_DOUBLE_EQ(e.high, 2.0);
        EXPECT_EQ(e.caution, caution_kind::constant) << interval_method_name(m);
    }
}

// The per-vehicle quantiles are the type-7 quantiles of all the vehicles' waiting, and the
// summary's are waiting.png's: its curve reaches the median's share there.
TEST(PooledFigures, PerVehicleQuantilesAreThoseOfAllVehiclesAndOfThePicture) {
    std::vector<run_row> runs(3);
    const std::vector<std::vector<int>> waits = {{0, 0, 5, 9}, {0, 3}, {12, 0, 0, 0, 7}};
    std::vector<int> all;
    waiting_picture picture;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        runs[k].replication = static_cast<std::uint32_t>(k);
        for (int w : waits[k]) {
            vehicle_row v;
            v.waiting = w;
            v.service_start = w;
            runs[k].vehicles.push_back(v);
            all.push_back(w);
        }
        runs[k].served = runs[k].arrivals = static_cast<int>(runs[k].vehicles.size());
        picture.add(runs[k]);
    }
    std::sort(all.begin(), all.end());
    const summary_row row = summarize(runs).front();
    for (const pooled_quantile& q : pooled_quantiles()) {
        const figure_estimate* e = row.find(q.name);
        ASSERT_NE(e, nullptr) << q.name;
        EXPECT_DOUBLE_EQ(e->mean, quantile(all, q.p)) << q.name;
        EXPECT_DOUBLE_EQ(picture.counts(runs[0].config).quantile(q.p), e->mean) << q.name;
        EXPECT_FALSE(e->has_interval);
        EXPECT_EQ(e->caution, caution_kind::no_interval);
    }
    // Six of the eleven vehicles waited not at all: the median is 0, and the curve is at 6/11
    // there.
    EXPECT_DOUBLE_EQ(row.find("waiting_median_s_per_vehicle")->mean, 0.0);
    EXPECT_DOUBLE_EQ(picture.share_at_most(runs[0].config, waiting_picture::measure::waiting, 0),
                     6.0 / 11);
    // The per-vehicle mean waiting: 36 s over 11 vehicles.
    EXPECT_DOUBLE_EQ(row.find("waiting_mean_s_per_vehicle")->mean, 36.0 / 11);
}

// One figure's interval asked for by its name, per run or per vehicle, is the summary's.
TEST(PooledFigures, AFiguresEstimateByNameIsTheSummarysOne) {
    std::vector<run_row> runs(4);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        runs[k].replication = static_cast<std::uint32_t>(k);
        runs[k].length = 100;
        for (int w : {0, static_cast<int>(3 * k), static_cast<int>(k * k)}) {
            vehicle_row v;
            v.waiting = w;
            runs[k].vehicles.push_back(v);
        }
        runs[k].served = runs[k].arrivals = static_cast<int>(runs[k].vehicles.size()) - (k == 2);
        if (k == 2) runs[k].vehicles.pop_back();
    }
    std::vector<std::vector<double>> stored(stored_figures());
    std::vector<double> one(stored_figures());
    for (const auto& r : runs) {
        stored_values(r, one.data());
        for (std::size_t s = 0; s < one.size(); ++s) stored[s].push_back(one[s]);
    }
    auto values = [&](std::size_t s) { return stored[s]; };
    for (interval_method m : {interval_method::t, interval_method::bootstrap}) {
        interval_options o;
        o.method = m;
        o.resamples = 300;
        const summary_row row = summarize(runs, o).front();
        for (const char* name : {"waiting_mean_s", "waiting_mean_s_per_vehicle"}) {
            const auto e = estimate_figure(name, runs[0].config, values, o);
            ASSERT_TRUE(e.has_value()) << name;
            const figure_estimate* want = row.find(name);
            EXPECT_EQ(e->mean, want->mean) << name;
            EXPECT_EQ(e->low, want->low) << name;
            EXPECT_EQ(e->high, want->high) << name;
            EXPECT_EQ(e->caution, want->caution) << name;
        }
    }
    EXPECT_FALSE(estimate_figure("pump2_busy_share", runs[0].config, values, {}).has_value());
    EXPECT_FALSE(estimate_figure("no_such_figure", runs[0].config, values, {}).has_value());
}

} // namespace
