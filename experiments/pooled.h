// The per-vehicle figures of a configuration: its vehicles of all runs pooled, beside the per-run
// figures (each the mean over the runs of a run's own figure).
//
// The two answer different questions. A per-run figure, such as waiting_mean_s, is the mean over
// runs of each run's own mean: what one run (one tankful of the station) gives on average. A
// per-vehicle figure, such as waiting_mean_s_per_vehicle, is the total over all runs over the
// vehicles of all runs: what a vehicle drawn at random from all the vehicles meets. A run with
// more vehicles weighs more in the second. The ratio of two sums over runs is estimated with an
// interval over the runs (the runs are independent, the vehicles of a run are not): the delta
// method, with t(0.975, n - 1), or the BCa bootstrap of the runs.
#pragma once

#include "experiments/experiments.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace experiments {

// A per-vehicle figure that is a ratio of two totals of a run, over all runs.
struct pooled_figure {
    const char* name;    // its column in summary.csv and intervals.csv
    const char* per_run; // the per-run figure it stands beside
    int decimals;
    double (*numerator)(const run_row&);
    double (*denominator)(const run_row&);
};
// In the order of the files' columns.
std::span<const pooled_figure> pooled_figures();

// The per-vehicle quantiles of waiting, from all the vehicles of all the runs: the same numbers
// waiting.png's curves give at their median and 90th percentile. They have no interval.
struct pooled_quantile {
    const char* name;
    const char* per_run;
    double p;
};
std::span<const pooled_quantile> pooled_quantiles();

// The figures a run stores for the summary (figure_store): each of run_figures(), then each
// pooled figure's numerator and denominator.
std::size_t stored_figures();
std::size_t numerator_index(std::size_t pooled);
std::size_t denominator_index(std::size_t pooled);
// Each stored figure's value of a run, in that order, into `out`: its stored_figures when it
// carries them.
void stored_values(const run_row& run, double* out);

// The ratio sum(y) / sum(x) over n runs (y[k], x[k] run k's totals), with its 95 % interval by the
// delta method: ratio +- t(0.975, n - 1) * sqrt(sum d^2 / (n (n - 1))), d = (y - ratio x) /
// mean(x). False when x sums to 0; no interval (has_interval false) for fewer than two runs.
struct ratio_estimate {
    bool has_value = false;
    double ratio = 0;
    bool has_interval = false;
    double low = 0, high = 0;
};
ratio_estimate ratio_t(const std::vector<double>& y, const std::vector<double>& x);
// The same with the BCa bootstrap of the runs: `resamples` resamples of the n runs drawn with the
// stream seeded `stream_seed`, each giving sum(y*) / sum(x*); z0 as bootstrap_interval's, the
// acceleration from the ratio's influence values d above, a = sum d^3 / (6 (sum d^2)^1.5).
ratio_estimate ratio_bootstrap(const std::vector<double>& y, const std::vector<double>& x,
                               int resamples, std::uint64_t stream_seed);

// A pooled figure's estimate over a configuration's runs, as summarize_configuration makes the
// per-run ones: its mean is the ratio, its n the runs, its caution from the runs' numerators (a
// zero-width interval is `constant`) and from the measured coverage.
figure_estimate pooled_estimate(const configuration& config, const pooled_figure& f,
                                const std::vector<double>& y, const std::vector<double>& x,
                                const interval_options& options);
// A pooled quantile's estimate: its mean the quantile, no interval.
figure_estimate pooled_quantile_estimate(const pooled_quantile& q, int runs, double value);

// Whole seconds of waiting of vehicles, counted: the per-vehicle quantiles of many runs without
// holding every vehicle.
struct waiting_counts {
    std::vector<std::int64_t> counts; // vehicles by whole seconds
    std::int64_t total = 0;
    void add(int seconds);
    // The p-quantile of all the vehicles counted, as quantile() gives it of them sorted (R's
    // type 7); 0 for none.
    double quantile(double p) const;
};

// The per-vehicle figures of a configuration appended to its summary row (its per-run ones made):
// values(i) gives the configuration's runs' i-th stored figure, in the runs' order; waiting is its
// vehicles' waiting.
void add_pooled(summary_row& row, const std::function<std::vector<double>(std::size_t)>& values,
                const waiting_counts& waiting, const interval_options& options);

// One figure's estimate over a configuration's runs, per run or per vehicle by its name, as the
// summary makes it (a per-vehicle quantile excepted): values(i) is the runs' i-th stored figure,
// in the runs' order. Nothing for a name that is no such figure or one the configuration lacks.
std::optional<figure_estimate>
estimate_figure(const std::string& name, const configuration& config,
                const std::function<std::vector<double>(std::size_t)>& values,
                const interval_options& options);

} // namespace experiments
