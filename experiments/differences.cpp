// Paired comparisons of configurations against a baseline, and differences.csv.
#include "experiments/differences.h"
#include "experiments/records.h"
#include "experiments/run_figures.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>

namespace experiments {

namespace {

// The configuration's column of that name; nullptr for none.
const column<configuration>* config_column(const std::string& name) {
    for (const auto& c : config_columns())
        if (name == c.name) return &c;
    return nullptr;
}

// Sets the part of `c` that `column` holds from its text as the column writes it; false when the
// text is not a value such a column could hold.
bool set_part(configuration& c, const column<configuration>& column, const std::string& value) {
    double v = 0;
    if (!parse_cell(column, value, v, c)) return false;
    // Numbers beyond the range of int, such as 3e9, are refused here before the column's setter
    // receives them.
    if (std::fabs(v) > std::numeric_limits<int>::max()) return false;
    column.set(c, v);
    return true;
}

// Divides by n - 1, so it needs at least two values. For 1, 2 and 3 about their mean 2 it gives 2
// / 2 = 1.
double variance_of(const std::vector<double>& values, double mean) {
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return squares / static_cast<double>(values.size() - 1);
}

} // namespace

configuration baseline_from_text(const std::string& text,
                                 const std::vector<configuration>& configs) {
    if (configs.empty())
        throw std::invalid_argument("--baseline: the experiment has no configuration");
    // Keys that are not given keep the first configuration's values, so "pumps=4" means 4 pumps
    // with everything else as in configs.front(). An empty text therefore chooses the first
    // configuration itself.
    configuration chosen = configs.front();
    std::vector<std::string> given;
    std::size_t from = 0;
    // The text does not change in the loop, so the condition only skips an empty one; the loop
    // ends at the break after the last part.
    while (!text.empty()) {
        std::size_t comma = text.find(',', from);
        // Without a further comma, comma - from is larger than what remains and substr stops at
        // the end of the text. A trailing comma leaves an empty part, which is rejected below for
        // having no equals sign.
        std::string part = text.substr(from, comma - from);
        std::size_t equals = part.find('=');
        std::string key = part.substr(0, equals);
        const column<configuration>* column = config_column(key);
        // Checked before the column is used below, where a null one would be dereferenced. Long
        // input is cut to 40 characters in the message.
        if (equals == std::string::npos || column == nullptr)
            throw std::invalid_argument("--baseline wants KEY=VALUE,... with the keys pumps, hour, "
                                        "capacity, start and passrate, not \"" +
                                        part.substr(0, 40) + "\"");
        // A repeated key is an error even with equal values, so a later part cannot silently
        // override an earlier one.
        for (const auto& g : given)
            if (g == key) throw std::invalid_argument("--baseline: " + key + " given twice");
        given.push_back(key);
        if (!set_part(chosen, *column, part.substr(equals + 1)))
            throw std::invalid_argument("--baseline: \"" + part.substr(0, 40) +
                                        "\" is not a value of " + key);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    // The values may each be valid and still form a combination that was not run. Only a member of
    // `configs` is returned, so callers can look the baseline up among them.
    for (const auto& c : configs)
        if (c == chosen) return c;
    throw std::invalid_argument("--baseline: " + config_text(chosen) +
                                " is not a configuration of the experiment");
}

namespace {

// Welch's interval from each side's count, mean and variance.
void welch_from(double na, double ma, double va, double nb, double mb, double vb, double& low,
                double& high) {
    // The squared standard error of each side's mean; their sum is the squared standard error of
    // the difference, with no assumption that the variances are equal.
    double qa = va / na, qb = vb / nb;
    double se = std::sqrt(qa + qb);
    // Both ends start at the difference, so the early return below leaves an interval of no width,
    // and the division by zero in the degrees of freedom is never reached.
    low = high = ma - mb;
    if (se == 0) return; // both constant: no spread, no width
    // The Welch-Satterthwaite degrees of freedom, usually not a whole number. Two sides of 10 runs
    // with equal variances give (2q)^2 / (2q^2 / 9) = 18; if one side is constant, the other
    // side's n - 1 remains.
    double dof = (qa + qb) * (qa + qb) / (qa * qa / (na - 1) + qb * qb / (nb - 1));
    boost::math::students_t t_dist(dof);
    double half = boost::math::quantile(boost::math::complement(t_dist, 0.025)) * se;
    low -= half;
    high += half;
}

} // namespace

bool welch_interval(const std::vector<double>& a, const std::vector<double>& b, double& low,
                    double& high) {
    // Each side needs two values for its variance. On false, `low` and `high` are left as they
    // were. The sides may have different lengths, since nothing is matched here.
    if (a.size() < 2 || b.size() < 2) return false;
    double na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
    double ma = mean_of(a), mb = mean_of(b);
    welch_from(na, ma, variance_of(a, ma), nb, mb, variance_of(b, mb), low, high);
    return true;
}

// values[k] and baseline[k] must come from the same replication, and `baseline` must be at least
// as long as `values`. The pairing enters only through the differences; the Welch interval treats
// the two sides as independent.
paired_difference compare_paired(const std::vector<double>& values,
                                 const std::vector<double>& baseline) {
    paired_difference d;
    d.pairs = static_cast<int>(values.size());
    d.mean = mean_of(values);
    d.baseline_mean = mean_of(baseline);
    std::vector<double> differences;
    for (std::size_t k = 0; k < values.size(); ++k) differences.push_back(values[k] - baseline[k]);
    d.difference = mean_of(differences);
    // Both intervals must succeed for has_interval to be set; if the paired one fails, the Welch
    // one is not computed.
    d.has_interval = confidence_interval(differences, d.paired_low, d.paired_high) &&
                     welch_interval(values, baseline, d.unpaired_low, d.unpaired_high);
    return d;
}

// Does the same without holding the values, at the cost of calling `pairs` twice. Both calls must
// deliver the same pairs, since the second measures spreads about the means from the first.
paired_difference compare_paired(const pairs_source& pairs) {
    // The sums in the order of the pairs, as the vectors' means and spreads add them up.
    std::size_t n = 0;
    double sum = 0, baseline_sum = 0, difference_sum = 0;
    pairs([&](double value, double baseline) {
        ++n;
        sum += value;
        baseline_sum += baseline;
        difference_sum += value - baseline;
    });
    paired_difference d;
    d.pairs = static_cast<int>(n);
    // With no pairs the means keep their defaults, and the zero count makes differences_row leave
    // their cells blank.
    if (n == 0) return d;
    const double count = static_cast<double>(n);
    d.mean = sum / count;
    d.baseline_mean = baseline_sum / count;
    d.difference = difference_sum / count;
    // A single pair has means and a difference but no spread, so it returns with has_interval
    // unset.
    if (n < 2) return d;
    double squares = 0, baseline_squares = 0, difference_squares = 0;
    pairs([&](double value, double baseline) {
        squares += (value - d.mean) * (value - d.mean);
        baseline_squares += (baseline - d.baseline_mean) * (baseline - d.baseline_mean);
        const double difference = value - baseline;
        difference_squares += (difference - d.difference) * (difference - d.difference);
    });
    // Student's t over the differences, as confidence_interval makes it.
    const double sd = std::sqrt(difference_squares / (count - 1));
    boost::math::students_t t_dist(count - 1);
    const double half =
        boost::math::quantile(boost::math::complement(t_dist, 0.025)) * sd / std::sqrt(count);
    d.paired_low = d.difference - half;
    d.paired_high = d.difference + half;
    // Each side's own variance goes in and the count serves for both, since every pair adds one
    // value to each side.
    welch_from(count, d.mean, squares / (count - 1), count, d.baseline_mean,
               baseline_squares / (count - 1), d.unpaired_low, d.unpaired_high);
    d.has_interval = true;
    return d;
}

// Runs after compare_paired, whose paired interval it keeps or replaces. The caution is set for
// either method, from the differences and not from the two sides' values.
void qualify_difference(paired_difference& d, const std::vector<double>& differences,
                        const configuration& config, const std::string& figure,
                        const interval_options& options) {
    d.caution = caution_of(differences);
    // The bootstrap overwrites the paired ends only; the Welch ends stay as they were. If it
    // fails, has_interval turns false and the row leaves both intervals blank. The seed is made
    // from the configuration and figure, so it does not depend on which rows came before.
    if (d.has_interval && options.method == interval_method::bootstrap)
        d.has_interval =
            bootstrap_interval(differences, options.resamples,
                               bootstrap_stream_seed(options.seed, config, "difference " + figure),
                               d.paired_low, d.paired_high);
}

namespace {

// differences.csv's header and one of its rows.
std::string differences_header() {
    // The order of these names must match the order of the fields in differences_row.
    std::string out;
    append_names(out, config_columns());
    for (const auto& column : config_columns())
        csv_field(out, std::string("baseline_") + column.name);
    for (const char* column : {"figure", "pairs", "mean", "baseline_mean", "difference",
                               "paired_ci95_low", "paired_ci95_high", "method", "caution",
                               "welch_illustration_ci95_low", "welch_illustration_ci95_high"})
        csv_field(out, column);
    return out + "\r\n";
}

std::string differences_row(const configuration& config, const configuration& baseline,
                            const run_figure& f, const paired_difference& d,
                            const interval_options& intervals) {
    std::string line;
    config_fields(line, config);
    config_fields(line, baseline);
    csv_field(line, f.name);
    csv_field(line, std::to_string(d.pairs));
    // Means need one pair and intervals need two, so each cell passes its own condition; where it
    // fails, the cell is empty and the columns stay aligned.
    auto number = [&](bool known, double value) {
        csv_field(line, known ? fixed(value, f.decimals) : std::string());
    };
    number(d.pairs > 0, d.mean);
    number(d.pairs > 0, d.baseline_mean);
    number(d.pairs > 0, d.difference);
    number(d.has_interval, d.paired_low);
    number(d.has_interval, d.paired_high);
    // The method is written even when the interval cells are blank.
    csv_field(line, interval_method_name(intervals.method));
    csv_field(line, caution_name(d.caution));
    number(d.has_interval, d.unpaired_low);
    number(d.has_interval, d.unpaired_high);
    return line + "\r\n";
}

} // namespace

std::string differences_csv(const std::vector<run_row>& runs, const configuration& baseline,
                            const interval_options& intervals) {
    std::string out = differences_header();
    // Each configuration's replications by index, the configurations in the outputs' order.
    std::map<configuration, std::map<std::uint32_t, const run_row*>> by_config;
    // Of two runs with the same configuration and index, the later one replaces the earlier.
    for (const auto& run : runs) by_config[run.config][run.replication] = &run;
    // The reference stays valid while the map is read below. If no run has the baseline, this adds
    // an empty entry for it, and the other configurations' rows then have 0 pairs.
    const auto& base = by_config[baseline];

    for (const auto& [config, replications] : by_config) {
        if (config == baseline) continue;
        for (const run_figure& f : run_figures()) {
            if (!f.applies(config) || !f.applies(baseline)) continue;
            std::vector<double> values, baseline_values;
            for (const auto& [index, run] : replications) {
                // Matching is between this configuration and the baseline alone, so the number of
                // pairs can differ from one configuration to the next. Indices 0, 1, 2 against 1,
                // 2, 3 give two pairs.
                auto other = base.find(index);
                if (other == base.end()) continue; // a replication the baseline lacks
                values.push_back(f.value(*run));
                baseline_values.push_back(f.value(*other->second));
            }
            paired_difference d = compare_paired(values, baseline_values);
            // compare_paired keeps only summaries, but the caution and the bootstrap need each
            // difference, so they are made again in the same order.
            std::vector<double> differences;
            for (std::size_t k = 0; k < values.size(); ++k)
                differences.push_back(values[k] - baseline_values[k]);
            qualify_difference(d, differences, config, f.name, intervals);
            out += differences_row(config, baseline, f, d, intervals);
        }
    }
    return out;
}

// Writes the same rows from a callback in place of runs in memory, in the order of `configs`.
// `pairs` is given places in `configs` and in run_figures().
std::string differences_csv(const std::vector<configuration>& configs,
                            const configuration& baseline, const figure_pairs& pairs,
                            const interval_options& intervals) {
    std::string out = differences_header();
    const auto figures = run_figures();
    for (std::size_t k = 0; k < configs.size(); ++k) {
        if (configs[k] == baseline) continue;
        for (std::size_t f = 0; f < figures.size(); ++f) {
            if (!figures[f].applies(configs[k]) || !figures[f].applies(baseline)) continue;
            // The wrapper fixes the configuration and figure, so compare_paired can repeat the
            // pass without knowing either.
            paired_difference d =
                compare_paired([&](const pair_visitor& visit) { pairs(k, f, visit); });
            std::vector<double> differences;
            // A further pass over the same pairs. Only one row's differences are held at a time,
            // and they are released before the next figure.
            pairs(k, f, [&](double value, double base) { differences.push_back(value - base); });
            qualify_difference(d, differences, configs[k], figures[f].name, intervals);
            out += differences_row(configs[k], baseline, figures[f], d, intervals);
        }
    }
    return out;
}

} // namespace experiments
