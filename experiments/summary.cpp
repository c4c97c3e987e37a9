// A configuration's summary: each figure of a replication over the runs, its mean with a 95 %
// interval (Student's t or a BCa bootstrap), and a word when t is not to be trusted; and the files
// and the table that show it.
#include "experiments/chart_style.h"
#include "experiments/coverage.h"
#include "experiments/experiments.h"
#include "experiments/pooled.h"
#include "experiments/records.h"
#include "experiments/run_figures.h"
#include "experiments/splitmix64.h"

#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace experiments {

// ---- Names --------------------------------------------------------------------------------------

const char* interval_method_name(interval_method method) {
    // The name goes into the method column of intervals.csv; whatever is not the bootstrap is
    // written as t.
    return method == interval_method::bootstrap ? "bootstrap" : "t";
}

// The words fill the caution cells of intervals.csv and of the table. No caution is an empty text,
// which stays an empty cell in the file and becomes "-" in the table.
const char* caution_name(caution_kind c) {
    switch (c) {
    case caution_kind::none: return "";
    case caution_kind::too_few_runs: return "too_few_runs";
    case caution_kind::constant: return "constant";
    case caution_kind::mostly_one_value: return "mostly_one_value";
    case caution_kind::low_coverage: return "low_coverage";
    case caution_kind::no_interval: return "no_interval";
    }
    // Reached only by a value outside the enumerators above. The switch has no default, so a
    // compiler can warn when a new caution lacks its name.
    return "?";
}

// ---- Intervals ----------------------------------------------------------------------------------

double mean_of(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    // No values give 0 rather than 0/0; a caller tells that 0 from a real mean by the number of
    // values.
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

namespace {

// All alike, but for the rounding of the sums a figure is made of (a time in the station's queue
// that every vehicle of every run drives in alike, divided by each run's vehicles).
bool all_equal(const std::vector<double>& values) {
    // minmax_element returns end iterators for an empty vector, and those must not be
    // dereferenced.
    if (values.empty()) return true;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // The tolerance is relative: values around 300 may differ by about 3e-10 and still count as
    // alike. The comparison is <= so that values that are all 0 pass, as 0 <= 0.
    return *high - *low <= 1e-12 * std::max(std::fabs(*low), std::fabs(*high));
}

// The adjusted sample skewness G1 = sqrt(n (n-1)) / (n-2) * m3 / m2^1.5 (pandas' skew(), Excel's
// SKEW), for three values or more not all equal.
double sample_skewness(const std::vector<double>& values, double mean) {
    // Both sums need the mean of these same values. For 0, 0 and 3 (mean 1) they are 6 and 6, so
    // m2 = m3 = 2 and the result is sqrt(6) / 1 * 2 / 2^1.5, about 1.73.
    double m2 = 0, m3 = 0;
    for (double v : values) {
        m2 += (v - mean) * (v - mean);
        m3 += (v - mean) * (v - mean) * (v - mean);
    }
    const double n = static_cast<double>(values.size());
    m2 /= n;
    m3 /= n;
    // Two values would divide by n - 2 = 0, and equal ones by m2 = 0; describe_values rules out
    // both before it calls.
    return std::sqrt(n * (n - 1)) / (n - 2) * m3 / std::pow(m2, 1.5);
}

// The share of the values at the most common one: the longest run of equal values in a sorted
// copy, which takes no more than the values themselves, however many of them differ.
double mode_share(const std::vector<double>& values) {
    if (values.empty()) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // Both start at 1 because the first value is a run of one by itself, so a sample of differing
    // values gives 1/n and not 0.
    std::size_t most = 1, run = 1;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        // Equality is exact here, without the tolerance of all_equal: values that differ only by
        // rounding break a run. For 3, 1, 3, 2 the sorted copy is 1, 2, 3, 3, the longest run is 2
        // and the share 0.5.
        run = sorted[i] == sorted[i - 1] ? run + 1 : 1;
        most = std::max(most, run);
    }
    return static_cast<double>(most) / static_cast<double>(sorted.size());
}

} // namespace

// The interval is the mean plus and minus t * sd / sqrt(n). With fewer than two values there is no
// spread to estimate: the result is false, and low and high keep what they held.
bool confidence_interval(const std::vector<double>& values, double& low, double& high) {
    std::size_t n = values.size();
    if (n < 2) return false;
    double mean = mean_of(values);
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    // The divisor is n - 1 because the mean was estimated from the same values; the t distribution
    // below has the same n - 1 degrees of freedom.
    double sd = std::sqrt(squares / static_cast<double>(n - 1));
    boost::math::students_t t_dist(static_cast<double>(n - 1));
    // 2.5 % in the upper tail, doubled by symmetry, leaves 95 % between the ends. Two runs give t
    // = 12.7, so the values 1 and 3 have the interval -10.7 to 14.7; with many runs t nears 1.96.
    double t = boost::math::quantile(boost::math::complement(t_dist, 0.025));
    double half = t * sd / std::sqrt(static_cast<double>(n));
    low = mean - half;
    high = mean + half;
    return true;
}

// The seed is made of the user's seed, the configuration and the figure's name alone, so an
// interval does not depend on which other configurations or figures are summarized with it, nor on
// their order. Renaming a figure changes its hash and with it the resamples drawn.
std::uint64_t bootstrap_stream_seed(std::uint32_t seed, const configuration& config,
                                    const std::string& figure) {
    return mixed_in(seed, {static_cast<std::uint64_t>(config.pumps),
                           static_cast<std::uint64_t>(hour_order(config.hour)),
                           static_cast<std::uint64_t>(config.capacity),
                           static_cast<std::uint64_t>(config.start),
                           static_cast<std::uint64_t>(config.passrate), fnv1a64(figure)});
}

// Resamples the runs with replacement, takes the mean of each resample and leaves the choice of
// the ends to bca_ends. It costs resamples * n draws. On false, low and high are left as they
// were.
bool bootstrap_interval(const std::vector<double>& values, int resamples, std::uint64_t stream_seed,
                        double& low, double& high) {
    const std::size_t n = values.size();
    if (n < 2 || resamples < 1) return false;
    const double mean = mean_of(values);
    // This must come before bca_ends, which divides by the sum of squared deviations to the power
    // 1.5: for equal values that is 0/0.
    if (all_equal(values)) {
        // Every resample is the sample itself: nothing to correct, and no width.
        low = high = mean;
        return true;
    }
    splitmix64 stream(stream_seed);
    std::vector<double> means(static_cast<std::size_t>(resamples));
    for (double& m : means) {
        double sum = 0;
        // Each resample has as many draws as there are runs, so its mean varies as the mean of n
        // runs does; a run may be drawn several times or not at all.
        for (std::size_t k = 0; k < n; ++k) sum += values[stream.below(n)];
        m = sum / static_cast<double>(n);
    }
    std::vector<double> deviations(values.size());
    // For a mean, leaving out run k shifts the estimate by its deviation over n - 1. That common
    // factor cancels in the acceleration, so the plain deviations serve in place of a jackknife.
    for (std::size_t k = 0; k < n; ++k) deviations[k] = values[k] - mean;
    bca_ends(means, mean, deviations, low, high);
    return true;
}

// Finds the two ends from the estimates of the resamples, corrected for bias (z0) and for skewness
// (a). It reorders the caller's resamples; there must be at least one, and the deviations must not
// all be 0.
void bca_ends(std::vector<double>& resamples, double estimate,
              const std::vector<double>& deviations, double& low, double& high) {
    std::sort(resamples.begin(), resamples.end());
    // A resample of the sample's values in another order has the same estimate but for
    // rounding: such a tie counts half, as one below and one above.
    const double tie = 1e-12 * std::max(1.0, std::fabs(estimate));
    double below = 0;
    // With an estimate of 2 and resamples 1, 2, 2, 3 the count is 1 + 0.5 + 0.5 + 0 = 2, a share
    // of one half and so no bias. Were ties counted wholly on one side, figures with few distinct
    // values would seem biased.
    for (double m : resamples) below += m < estimate - tie ? 1.0 : m <= estimate + tie ? 0.5 : 0.0;
    const double b = static_cast<double>(resamples.size());
    // The normal quantile is infinite at 0 and 1, which the share reaches when all resamples lie
    // on one side of the estimate. Half a resample is kept on either side: with 1000 of them the
    // share stays within 0.0005 and 0.9995.
    const double share = std::clamp(below / b, 0.5 / b, 1 - 0.5 / b);
    const boost::math::normal standard;
    // The bias correction is 0 when half the resamples lie below the estimate. With more than half
    // below it is positive and moves both ends up, with fewer it moves them down.
    const double z0 = boost::math::quantile(standard, share);

    double cubes = 0, squares = 0;
    for (double d : deviations) {
        squares += d * d;
        cubes += d * d * d;
    }
    // The acceleration has the sign of the skewness and does not change with the figure's unit.
    // Deviations -1, -1 and 2 give 6 / (6 * 6^1.5), about 0.068.
    const double a = cubes / (6 * std::pow(squares, 1.5));

    // |a| stays below about 1/6 for a mean, so 1 - a z does not reach 0; were it to, the end
    // would lie past every resample, at the last one.
    auto end = [&](double alpha) {
        double z = z0 + boost::math::quantile(standard, alpha);
        double shrink = 1 - a * z;
        // With z0 = a = 0 this is alpha itself, the plain percentile interval. With z0 = 0.1 and a
        // = 0.05 the lower end has z = -1.86 and shrink = 1.093, so p is about 0.055 instead of
        // 0.025; the upper end moves from 0.975 to about 0.992.
        double p = shrink > 0 ? boost::math::cdf(standard, z0 + z / shrink) : z > 0 ? 1.0 : 0.0;
        return quantile(resamples, std::clamp(p, 0.0, 1.0));
    };
    low = end(0.025);
    high = end(0.975);
}

// Judges the values alone, whatever the interval's method. The order of the tests matters: equal
// values also have one value in more than half the runs, and are to be called constant.
caution_kind caution_of(const std::vector<double>& values) {
    const std::size_t n = values.size();
    if (n < 2) return caution_kind::too_few_runs;
    if (all_equal(values)) return caution_kind::constant;
    // Strictly more than half: 5 of 10 runs at one value pass, 6 of 10 do not.
    if (mode_share(values) > 0.5) return caution_kind::mostly_one_value;
    // No rule on the values' skewness: at the numbers of runs where it would matter, the sample's
    // skewness is mostly luck, and it is high in the batches that caught a rare long run, whose
    // intervals cover (measured_caution judges skewed figures instead, from measurements).
    return caution_kind::none;
}

// ---- Summaries ----------------------------------------------------------------------------------

namespace {} // namespace

// Fills in what describes the sample; the caution and the interval are left to the caller, as
// summarize_configuration does.
figure_estimate describe_values(const char* figure, int decimals,
                                const std::vector<double>& values) {
    figure_estimate e;
    e.figure = figure;
    e.decimals = decimals;
    e.n = static_cast<int>(values.size());
    // The estimate keeps n = 0, by which the writers leave the mean's cell empty instead of
    // showing a 0 that nobody measured.
    if (values.empty()) return e;
    e.mean = mean_of(values);
    if (values.size() >= 2) {
        double squares = 0;
        for (double v : values) squares += (v - e.mean) * (v - e.mean);
        e.sd = std::sqrt(squares / static_cast<double>(values.size() - 1));
    }
    // These are the conditions sample_skewness needs; where they fail, the flag keeps
    // intervals.csv from showing a number.
    e.has_skewness = values.size() >= 3 && !all_equal(values);
    if (e.has_skewness) e.skewness = sample_skewness(values, e.mean);
    e.mode_share = mode_share(values);
    return e;
}

// Compares the names' text, one figure after another. The pointer leads into this row's figures,
// so it must not be used after they are added to or the row is gone.
const figure_estimate* summary_row::find(const std::string& name) const {
    for (const auto& f : figures)
        if (name == f.figure) return &f;
    // Also the answer for a figure that does not apply to the configuration, since such a figure
    // gets no entry; callers must test for it.
    return nullptr;
}

// Here values[f] holds the runs' values of the figure at place f of run_figures(). The two are
// matched by place alone, so the order must be the table's.
summary_row summarize_configuration(const configuration& config,
                                    const std::vector<std::vector<double>>& values,
                                    const interval_options& options) {
    const auto table = run_figures();
    // Catches a list of the wrong length before it is indexed; a list of the right length in
    // another order would go unnoticed.
    if (values.size() != table.size())
        throw std::invalid_argument("summarize_configuration: " + std::to_string(values.size()) +
                                    " figures' values for a table of " +
                                    std::to_string(table.size()));
    summary_row row;
    row.config = config;
    row.method = options.method;
    if (options.method == interval_method::bootstrap) row.resamples = options.resamples;
    for (std::size_t f = 0; f < table.size(); ++f) {
        if (!table[f].applies(config)) continue;
        const std::vector<double>& v = values[f];
        // The largest number of values among the figures that apply, so one figure with fewer
        // values does not lower the count of runs.
        row.replications = std::max(row.replications, static_cast<int>(v.size()));
        figure_estimate e = describe_values(table[f].name, table[f].decimals, v);
        e.caution = caution_of(v);
        // What the sample itself shows goes first; the measured coverage is asked only where that
        // raised nothing. A caution does not hold back the interval, which is computed below in
        // either case.
        if (e.caution == caution_kind::none)
            e.caution = measured_caution(table[f].name, config, e.n, options.method);
        if (options.method == interval_method::bootstrap)
            e.has_interval = bootstrap_interval(
                v, options.resamples, bootstrap_stream_seed(options.seed, config, table[f].name),
                e.low, e.high);
        else
            e.has_interval = confidence_interval(v, e.low, e.high);
        row.figures.push_back(e);
    }
    return row;
}

// Makes one row for each stretch of neighbouring runs with the same configuration, so the runs
// must come grouped: in the order A, A, B there are two rows, in the order A, B, A three, two of
// them for A.
std::vector<summary_row> summarize(const std::vector<run_row>& runs,
                                   const interval_options& options) {
    const auto table = run_figures();
    std::vector<summary_row> rows;
    std::size_t i = 0;
    while (i < runs.size()) {
        std::size_t j = i;
        while (j < runs.size() && runs[j].config == runs[i].config) ++j;
        std::vector<std::vector<double>> values(table.size());
        for (std::size_t f = 0; f < table.size(); ++f) {
            // The figure keeps its place with an empty list, so that the places still match the
            // table; summarize_configuration skips it by the same test.
            if (!table[f].applies(runs[i].config)) continue;
            for (std::size_t k = i; k < j; ++k) values[f].push_back(table[f].value(runs[k]));
        }
        summary_row row = summarize_configuration(runs[i].config, values, options);
        // One buffer, overwritten for each run; its values are copied into all[s], which then
        // holds figure s over the runs in their order.
        std::vector<double> stored(stored_figures());
        std::vector<std::vector<double>> all(stored.size());
        waiting_counts waiting;
        for (std::size_t k = i; k < j; ++k) {
            stored_values(runs[k], stored.data());
            for (std::size_t s = 0; s < stored.size(); ++s) all[s].push_back(stored[s]);
            // Vehicles of all the configuration's runs go into one count, so a run with more
            // vehicles weighs more here than in the means of the per-run figures.
            for (const auto& v : runs[k].vehicles) waiting.add(v.waiting);
        }
        // Works on the row made above, so it follows summarize_configuration and comes before the
        // row is moved away.
        add_pooled(
            row, [&](std::size_t s) { return all[s]; }, waiting, options);
        rows.push_back(std::move(row));
        i = j;
    }
    return rows;
}

// ---- Files --------------------------------------------------------------------------------------

namespace {

// A row of a configuration's fields and then others.
std::vector<std::string> config_cells(const configuration& c) {
    std::vector<std::string> cells;
    for (const auto& column : config_columns()) {
        // append_cell writes into a string that is already there, so an empty one is added first.
        cells.emplace_back();
        append_cell(cells.back(), column, column.get(c), c);
    }
    return cells;
}

// Walks the same columns as config_cells, which keeps headers and cells in step.
std::vector<std::string> config_names() {
    std::vector<std::string> names;
    for (const auto& column : config_columns()) names.emplace_back(column.name);
    return names;
}

std::string csv_line(const std::vector<std::string>& fields) {
    std::string line;
    for (const auto& f : fields) csv_field(line, f);
    // CR LF ends each line, as RFC 4180 has it for CSV, on every platform.
    return line + "\r\n";
}

// summary.csv's figures: the per-run ones (run_figures()), then the per-vehicle ones.
std::vector<std::pair<const char*, int>> summary_figures() {
    // This order is the order of the columns in summary.csv, for the header and the rows alike.
    std::vector<std::pair<const char*, int>> names;
    for (const run_figure& f : run_figures()) names.emplace_back(f.name, f.decimals);
    for (const pooled_figure& f : pooled_figures()) names.emplace_back(f.name, f.decimals);
    for (const pooled_quantile& q : pooled_quantiles()) names.emplace_back(q.name, 1);
    return names;
}

} // namespace

// One line for each configuration, with three columns for each figure. Header and rows loop over
// the same list, so a figure a configuration lacks still takes its three cells, left empty, and
// later columns do not shift.
std::string summary_csv(const std::vector<summary_row>& rows) {
    std::vector<std::string> header = config_names();
    header.emplace_back("replications");
    const auto figures = summary_figures();
    for (const auto& [name, decimals] : figures) {
        header.emplace_back(name);
        header.push_back(std::string(name) + "_ci95_low");
        header.push_back(std::string(name) + "_ci95_high");
    }
    std::string out = csv_line(header);
    for (const auto& r : rows) {
        std::vector<std::string> cells = config_cells(r.config);
        cells.push_back(std::to_string(r.replications));
        for (const auto& [name, decimals] : figures) {
            const figure_estimate* e = r.find(name);
            const bool known = e != nullptr && e->n > 0;
            // Tested apart from the mean: a single run has a mean but no interval.
            const bool interval = e != nullptr && e->has_interval;
            cells.push_back(known ? fixed(e->mean, decimals) : std::string());
            cells.push_back(interval ? fixed(e->low, decimals) : std::string());
            cells.push_back(interval ? fixed(e->high, decimals) : std::string());
        }
        out += csv_line(cells);
    }
    return out;
}

// One line for each figure of each configuration, where summary.csv has one for each
// configuration. Figures that do not apply have no line. The cells are pushed in the order of the
// header's names, and a new column must be added at the same place in both.
std::string intervals_csv(const std::vector<summary_row>& rows) {
    std::vector<std::string> header = config_names();
    for (const char* c : {"figure", "n", "mean", "sd", "skewness", "mode_share", "method",
                          "resamples", "ci95_low", "ci95_high", "t_trusted", "caution", "estimand"})
        header.emplace_back(c);
    std::string out = csv_line(header);
    for (const auto& r : rows) {
        for (const figure_estimate& e : r.figures) {
            std::vector<std::string> cells = config_cells(r.config);
            cells.emplace_back(e.figure);
            cells.push_back(std::to_string(e.n));
            cells.push_back(e.n > 0 ? fixed(e.mean, e.decimals) : std::string());
            // A figure without an interval (a per-vehicle quantile) has no spread over runs.
            const bool spread = e.caution != caution_kind::no_interval;
            // The standard deviation gets one decimal more than the mean, and needs two values;
            // with one it would be shown as a spread of 0.
            cells.push_back(spread && e.n > 1 ? fixed(e.sd, e.decimals + 1) : std::string());
            cells.push_back(e.has_skewness ? fixed(e.skewness, 3) : std::string());
            cells.push_back(spread && e.n > 0 ? fixed(e.mode_share, 3) : std::string());
            cells.emplace_back(interval_method_name(r.method));
            // The t interval draws no resamples, so its cell is left empty.
            cells.push_back(r.resamples > 0 ? std::to_string(r.resamples) : std::string());
            cells.push_back(e.has_interval ? fixed(e.low, e.decimals) : std::string());
            cells.push_back(e.has_interval ? fixed(e.high, e.decimals) : std::string());
            cells.emplace_back(e.t_trusted() ? "true" : "false");
            cells.emplace_back(caution_name(e.caution));
            // Decided by the end of the figure's name alone, so a per-vehicle figure must keep
            // this ending to be labelled as one.
            cells.emplace_back(std::string_view(e.figure).ends_with("_per_vehicle") ? "per_vehicle"
                                                                                    : "per_run");
            out += csv_line(cells);
        }
    }
    return out;
}

std::string summary_table(const std::vector<summary_row>& rows) {
    // Only the parts of the configurations that differ get columns; what all share is said
    // above the table, so that it fits a terminal of 100 columns.
    std::vector<configuration> configs;
    for (const auto& r : rows) configs.push_back(r.config);
    // Without rows there is nothing to compare, so varying is not called and no column is marked
    // as differing.
    const labelling l = configs.empty() ? labelling{} : varying(configs);
    // When nothing differs, as with a single configuration, the pumps still get a column, so that
    // a line does not begin with its figures.
    const bool pumps_column = l.pumps || !(l.hour || l.capacity || l.start || l.passrate);
    std::vector<std::string> header;
    if (pumps_column) header.emplace_back("pumps");
    if (l.hour) header.emplace_back("hour");
    if (l.capacity) header.emplace_back("litres");
    if (l.start) header.emplace_back("start");
    if (l.passrate) header.emplace_back("passrate");
    // Taken before the runs column is added, so that column does not count among those that name
    // the configuration.
    const std::size_t words = header.size(); // the columns before the figures
    bool same_runs = true;
    // The first row is read only inside the loop, so an empty list is no trouble. Equal counts are
    // told once, in the line above the table.
    for (const auto& r : rows) same_runs = same_runs && r.replications == rows[0].replications;
    if (!same_runs) header.emplace_back("runs");
    for (const char* h :
         {"served", "wait_s", "95 % interval", "caution", "away %", "pump1 %", "pump2 %"})
        header.emplace_back(h);
    // The header is the first line of cells, so it takes part in the widths and is printed by the
    // same loop; the alignment below recognizes it by its place.
    std::vector<std::vector<std::string>> cells{header};
    // Shares are held as fractions: 0.1234 is shown as 12.3.
    auto percent = [](const figure_estimate* e) {
        return e != nullptr && e->n > 0 ? fixed(100 * e->mean, 1) : std::string();
    };
    for (const auto& r : rows) {
        std::vector<std::string> line;
        // The cells from here on follow the header's conditions and order; a cell without its
        // header would write past the end of the widths.
        if (pumps_column) line.push_back(std::to_string(r.config.pumps));
        if (l.hour) line.emplace_back(hour_name(r.config.hour));
        if (l.capacity) line.push_back(std::to_string(r.config.capacity));
        if (l.start) line.push_back(clock_text(r.config.start));
        if (l.passrate) line.push_back(std::to_string(r.config.passrate));
        if (!same_runs) line.push_back(std::to_string(r.replications));
        const figure_estimate* served = r.find("served");
        line.push_back(served != nullptr && served->n > 0 ? fixed(served->mean, 2) : "");
        const figure_estimate* waiting = r.find("waiting_mean_s");
        const bool known = waiting != nullptr && waiting->n > 0;
        line.push_back(known ? fixed(waiting->mean, 1) : "");
        line.push_back(known && waiting->has_interval
                           ? fixed(waiting->low, 1) + " to " + fixed(waiting->high, 1)
                           : "");
        line.emplace_back(waiting != nullptr ? caution_name(waiting->caution) : "");
        line.push_back(percent(r.find("turned_away_share")));
        line.push_back(percent(r.find("pump1_busy_share")));
        line.push_back(percent(r.find("pump2_busy_share")));
        // A missing figure and an absent caution both become "-", so that no column of a line
        // looks skipped.
        for (auto& cell : line)
            if (cell.empty()) cell.assign(1, '-');
        cells.push_back(line);
    }
    std::vector<std::size_t> width(header.size(), 0);
    // Widths are counted in bytes, which are columns on the screen as long as the text is ASCII.
    for (const auto& row : cells)
        for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    std::string out;
    if (!configs.empty()) {
        std::vector<int> runs;
        for (const auto& r : rows) runs.push_back(r.replications);
        out += "All runs: " + caption(configs, l, runs_text(runs)) + ".\n";
    }
    for (const auto& row : cells) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) line += "  ";
            // Words to the left, figures to the right.
            std::size_t pad = width[c] - row[c].size();
            // The header line is told by its address, which works because row is a reference into
            // cells; a copy would never match. Of the columns naming the configuration, only the
            // hour is in words.
            bool left =
                (c < words && header[c] == "hour") || header[c] == "caution" || &row == &cells[0];
            if (!left) line.append(pad, ' ');
            line += row[c];
            // Padding after the last column would leave blanks at the line's end; the loop below
            // takes them off.
            if (left) line.append(pad, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    // The first row speaks for all, as summarize makes every row with the same options. Without
    // rows the text names Student's t.
    const bool bootstrap = !rows.empty() && rows.front().method == interval_method::bootstrap;
    const char* method = bootstrap ? "the BCa bootstrap" : "Student's t";
    out += std::string(
               "Means over the runs of each run's own figure: vehicles served, their waiting in "
               "seconds with its\n95 % interval (") +
           method +
           "), the share of vehicles turned away and of the time each pump served.\n"
           "All figures, and those per vehicle: summary.csv; which intervals to read with care: "
           "intervals.csv.\n";
    return out;
}

} // namespace experiments
