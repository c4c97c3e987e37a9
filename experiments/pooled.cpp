// The per-vehicle figures pooled over runs, and their intervals over the runs.
#include "experiments/pooled.h"

#include "experiments/coverage.h"
#include "experiments/run_figures.h"
#include "experiments/splitmix64.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>

namespace experiments {

namespace {

// The position in this table is part of the data layout: stored_values writes a numerator and a
// denominator per row in this order, and numerator_index and denominator_index find them by the
// row's place.
const pooled_figure figures[] = {
    {"waiting_mean_s_per_vehicle", "waiting_mean_s", 3, waiting_total,
     [](const run_row& r) { return static_cast<double>(r.served); }},
    {"turned_away_share_per_vehicle", "turned_away_share", 4,
     [](const run_row& r) { return static_cast<double>(r.turned_away); },
     [](const run_row& r) { return static_cast<double>(r.arrivals); }},
    {"queue_time_mean_s_per_vehicle", "queue_time_mean_s", 3,
     [](const run_row& r) {
         // Passes become seconds by division by the run's pass rate; the cast comes first so that
         // the fraction is kept, as 7 passes at rate 2 give 3.5.
         return static_cast<double>(r.queues.queue_passes) / r.config.passrate;
     },
     [](const run_row& r) { return static_cast<double>(r.queues.started); }},
    {"station_time_mean_s_per_vehicle", "station_time_mean_s", 3,
     [](const run_row& r) {
         return static_cast<double>(r.queues.station_passes) / r.config.passrate;
     },
     [](const run_row& r) { return static_cast<double>(r.queues.departed); }},
};

// These have no numerator or denominator slot among the stored values: add_pooled takes them from
// the pooled waiting counts.
const pooled_quantile quantiles[] = {
    {"waiting_median_s_per_vehicle", "waiting_median_s", 0.5},
    {"waiting_p90_s_per_vehicle", "waiting_p90_s", 0.9},
};

double sum_of(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum;
}

// Each run's influence on the ratio: (y - ratio x) / mean(x); all 0 when every run's own ratio is
// the pooled one but for rounding (a time every vehicle takes alike).
std::vector<double> influence(const std::vector<double>& y, const std::vector<double>& x,
                              double ratio, double mean_x) {
    // With y = {10, 20} and x = {4, 6} the ratio is 3 and mean_x 5, so d = {-0.4, 0.4}. The values
    // sum to 0 but for rounding, which lets ratio_t square them without taking off a mean.
    std::vector<double> d(y.size());
    double most = 0;
    for (std::size_t k = 0; k < y.size(); ++k) {
        d[k] = (y[k] - ratio * x[k]) / mean_x;
        most = std::max(most, std::fabs(d[k]));
    }
    // The limit is relative to the ratio, so it works at any scale. Without exact zeros here,
    // rounding residue would pass for spread, and the test for v == 0 in ratio_bootstrap would
    // miss the constant case.
    if (most <= 1e-12 * std::fabs(ratio)) std::fill(d.begin(), d.end(), 0.0);
    return d;
}

} // namespace

std::span<const pooled_figure> pooled_figures() {
    return figures;
}

std::span<const pooled_quantile> pooled_quantiles() {
    return quantiles;
}

std::size_t stored_figures() {
    return run_figures().size() + 2 * std::size(figures);
}
// With R per-run figures, pooled figure 0 has slots R and R + 1, figure 1 has R + 2 and R + 3.
std::size_t numerator_index(std::size_t pooled) {
    return run_figures().size() + 2 * pooled;
}
std::size_t denominator_index(std::size_t pooled) {
    return run_figures().size() + 2 * pooled + 1;
}

// `out` must have room for stored_figures() values. A run that carries its stored figures is
// copied as it is; otherwise they are worked out from the run.
void stored_values(const run_row& run, double* out) {
    if (!run.stored_figures.empty()) {
        if (run.stored_figures.size() != stored_figures())
            throw std::logic_error("stored_values: a run's stored figures are not one a figure");
        std::copy(run.stored_figures.begin(), run.stored_figures.end(), out);
        return;
    }
    // The per-run figures go first, then the pairs; the index functions above rely on exactly this
    // order.
    for (const run_figure& f : run_figures()) *out++ = f.value(run);
    for (const pooled_figure& f : figures) {
        *out++ = f.numerator(run);
        *out++ = f.denominator(run);
    }
}

namespace {

// The ratio of the sums, and each run's influence on it: none when there are no runs or no
// denominator, no influences for one run.
ratio_estimate pooled_ratio(const std::vector<double>& y, const std::vector<double>& x,
                            std::vector<double>& influences) {
    ratio_estimate e;
    const std::size_t n = y.size();
    const double sx = sum_of(x);
    if (n == 0 || sx <= 0) return e;
    e.has_value = true;
    // The sums are divided, not the runs' ratios averaged, so each vehicle weighs the same: 10 / 1
    // and 10 / 4 pool to 20 / 5 = 4, where the mean of the two ratios would be 6.25.
    e.ratio = sum_of(y) / sx;
    if (n >= 2) influences = influence(y, x, e.ratio, sx / static_cast<double>(n));
    return e;
}

} // namespace

ratio_estimate ratio_t(const std::vector<double>& y, const std::vector<double>& x) {
    std::vector<double> d;
    ratio_estimate e = pooled_ratio(y, x, d);
    const std::size_t n = y.size();
    if (!e.has_value || n < 2) return e;
    double squares = 0;
    for (double v : d) squares += v * v;
    const double k = static_cast<double>(n);
    // For d = {-0.4, 0.4} the squares sum to 0.32, and sqrt(0.32 / (2 * 1)) = 0.4 is the standard
    // error of the ratio.
    const double se = std::sqrt(squares / (k * (k - 1)));
    const boost::math::students_t t_dist(k - 1);
    // The upper tail of 0.025 gives the 0.975 quantile, hence a two-sided 95 % interval.
    const double t = boost::math::quantile(boost::math::complement(t_dist, 0.025));
    e.has_interval = true;
    e.low = e.ratio - t * se;
    e.high = e.ratio + t * se;
    return e;
}

// Resamples whole runs with replacement. The same seed and input repeat the same draws; a single
// run, or fewer than one resample, gives the ratio without an interval.
ratio_estimate ratio_bootstrap(const std::vector<double>& y, const std::vector<double>& x,
                               int resamples, std::uint64_t stream_seed) {
    std::vector<double> d;
    ratio_estimate e = pooled_ratio(y, x, d);
    const std::size_t n = y.size();
    if (!e.has_value || n < 2 || resamples < 1) return e;
    e.has_interval = true;
    if (std::all_of(d.begin(), d.end(), [](double v) { return v == 0; })) {
        // Every run's ratio is the pooled one: every resample gives it.
        e.low = e.high = e.ratio;
        return e;
    }
    splitmix64 stream(stream_seed);
    std::vector<double> ratios;
    ratios.reserve(static_cast<std::size_t>(resamples));
    for (int b = 0; b < resamples; ++b) {
        double num = 0, den = 0;
        for (std::size_t k = 0; k < n; ++k) {
            // One pick serves both sums, so a run's numerator stays with its own denominator.
            const std::size_t pick = stream.below(n);
            num += y[pick];
            den += x[pick];
        }
        // A resample of runs none of which had a vehicle has no ratio: it counts as the
        // pooled one, neither below nor above.
        ratios.push_back(den > 0 ? num / den : e.ratio);
    }
    bca_ends(ratios, e.ratio, d, e.low, e.high);
    return e;
}

figure_estimate pooled_estimate(const configuration& config, const pooled_figure& f,
                                const std::vector<double>& y, const std::vector<double>& x,
                                const interval_options& options) {
    figure_estimate e;
    e.figure = f.name;
    e.decimals = f.decimals;
    e.n = static_cast<int>(y.size());
    // The bootstrap's seed is made from the configuration and the figure's name as well as the
    // option, so it does not depend on the order in which figures are estimated.
    const ratio_estimate r =
        options.method == interval_method::bootstrap
            ? ratio_bootstrap(y, x, options.resamples,
                              bootstrap_stream_seed(options.seed, config, f.name))
            : ratio_t(y, x);
    // Runs without a vehicle to count give the figure no value.
    if (!r.has_value) {
        // n was the number of runs given; it is set back to 0 because they yield no value.
        e.n = 0;
        e.caution = caution_kind::too_few_runs;
        return e;
    }
    e.mean = r.ratio;
    e.has_interval = r.has_interval;
    e.low = r.low;
    e.high = r.high;
    // The spread and skewness of the runs' influence values d, so that the t interval is the
    // ratio +- t sd / sqrt(n) as a per-run figure's is its mean +- t sd / sqrt(n); the mode share
    // of the numerators, where a zero-inflated figure shows.
    double sum_x = 0;
    // The influences are worked out again because ratio_estimate does not carry them. A value in r
    // implies a positive sum of x, so the mean divided by is above 0.
    for (double v : x) sum_x += v;
    const figure_estimate spread = describe_values(
        f.name, f.decimals, influence(y, x, r.ratio, sum_x / static_cast<double>(x.size())));
    e.sd = spread.sd;
    e.skewness = spread.skewness;
    e.has_skewness = spread.has_skewness;
    e.mode_share = describe_values(f.name, f.decimals, y).mode_share;
    e.caution = caution_of(y);
    // The first caution found stays, as each later test runs only while there is none. Numerators
    // may differ although the ratio is constant, as with 30 / 10 and 60 / 20, so this looks at the
    // interval's ends instead.
    if (e.caution == caution_kind::none && e.has_interval && e.low == e.high)
        e.caution = caution_kind::constant;
    if (e.caution == caution_kind::none)
        e.caution = measured_caution(f.name, config, e.n, options.method);
    return e;
}

figure_estimate pooled_quantile_estimate(const pooled_quantile& q, int runs, double value) {
    figure_estimate e;
    e.figure = q.name;
    e.decimals = 1;
    e.n = runs;
    e.mean = value;
    e.caution = caution_kind::no_interval;
    return e;
}

// A negative time counts as 0. The vector grows only to the second being counted, so its last
// entry is never 0 and size - 1 is the longest wait, which histogram::longest uses.
void waiting_counts::add(int seconds) {
    const auto s = static_cast<std::size_t>(std::max(0, seconds));
    if (counts.size() <= s) counts.resize(s + 1, 0);
    ++counts[s];
    ++total;
}

// Interpolates between neighbouring ranks. Counts {2, 1, 1} stand for waits 0, 0, 1, 2: at p =
// 0.5, h = 1.5, ranks 1 and 2 hold 0 and 1, and the result is 0.5. With no vehicles it is 0.
double waiting_counts::quantile(double p) const {
    if (total == 0) return 0;
    // The k-th smallest (from 0) of the vehicles counted.
    auto at = [&](std::int64_t k) {
        std::int64_t seen = 0;
        for (std::size_t s = 0; s < counts.size(); ++s) {
            seen += counts[s];
            if (seen > k) return static_cast<double>(s);
        }
        return static_cast<double>(counts.size() - 1);
    };
    const double h = static_cast<double>(total - 1) * p;
    const auto lo = static_cast<std::int64_t>(std::floor(h));
    // The top rank has no neighbour above it; this is reached with p = 1 or a single vehicle.
    if (lo + 1 >= total) return at(total - 1);
    const double a = at(lo), b = at(lo + 1);
    return a + (h - static_cast<double>(lo)) * (b - a);
}

// The row's config and replications must be set before the call, as the estimates read them.
// `values` is asked for a slot of the stored layout and returns that slot's value for each run.
void add_pooled(summary_row& row, const std::function<std::vector<double>(std::size_t)>& values,
                const waiting_counts& waiting, const interval_options& options) {
    for (std::size_t p = 0; p < std::size(figures); ++p)
        row.figures.push_back(pooled_estimate(row.config, figures[p], values(numerator_index(p)),
                                              values(denominator_index(p)), options));
    for (const pooled_quantile& q : quantiles)
        row.figures.push_back(pooled_quantile_estimate(q, row.replications, waiting.quantile(q.p)));
}

std::optional<figure_estimate>
estimate_figure(const std::string& name, const configuration& config,
                const std::function<std::vector<double>(std::size_t)>& values,
                const interval_options& options) {
    const auto table = run_figures();
    for (std::size_t f = 0; f < table.size(); ++f) {
        if (name != table[f].name) continue;
        // An empty result means either a figure that does not apply to this configuration or, at
        // the end, a name not found.
        if (!table[f].applies(config)) return std::nullopt;
        std::vector<std::vector<double>> one(table.size());
        // Only the wanted figure's column is fetched; the others stay empty, and just that figure
        // is read from the summary.
        one[f] = values(f);
        const summary_row row = summarize_configuration(config, one, options);
        return *row.find(table[f].name);
    }
    // Only the ratios are looked up here: the quantiles need the waiting counts, which this
    // function does not receive.
    for (std::size_t p = 0; p < std::size(figures); ++p)
        if (name == figures[p].name)
            return pooled_estimate(config, figures[p], values(numerator_index(p)),
                                   values(denominator_index(p)), options);
    return std::nullopt;
}

} // namespace experiments
