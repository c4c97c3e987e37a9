// Contrasts over configurations, Holm's adjustment and comparisons.csv.
#include "experiments/comparisons.h"
#include "experiments/records.h"
#include "experiments/run_figures.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <numeric>

namespace experiments {

// Groups the runs by configuration and index, keeping pointers into `runs`. When two runs share a
// configuration and an index, the later one wins. The returned source holds both tables by shared
// pointer, so copies of it read the same tables. With no runs, `configs` ends empty and the source
// visits nothing.
replications_source replications_of(const std::vector<run_row>& runs,
                                    std::vector<configuration>& configs) {
    // Each configuration's runs by index, and the indices all of them have.
    auto by_config =
        std::make_shared<std::map<configuration, std::map<std::uint32_t, const run_row*>>>();
    for (const auto& run : runs) (*by_config)[run.config][run.replication] = &run;
    configs.clear();
    auto shared = std::make_shared<std::vector<std::uint32_t>>();
    for (const auto& [config, replications] : *by_config) {
        configs.push_back(config);
        // The first configuration seeds the list with all its indices and each later one strikes
        // out those it lacks: {0, 1, 2} followed by {1, 2, 5} leaves {1, 2}.
        if (configs.size() == 1) {
            for (const auto& [index, run] : replications) shared->push_back(index);
            continue;
        }
        std::erase_if(*shared, [&](std::uint32_t i) { return replications.count(i) == 0; });
    }
    return [by_config, shared](std::size_t figure, const replication_visitor& visit) {
        const run_figure& f = run_figures()[figure];
        std::vector<double> values;
        // The indices run in ascending order on every call, so a caller's second pass meets the
        // same replications in the same order as its first.
        for (std::uint32_t index : *shared) {
            values.clear();
            // This walks the same map that filled `configs`, so values[k] belongs to configs[k].
            // at() finds every index, since `shared` keeps only those present in all
            // configurations.
            for (const auto& [config, replications] : *by_config)
                values.push_back(f.value(*replications.at(index)));
            visit(values);
        }
    };
}

// Doubles the upper tail beyond |t|, which gives both tails because the distribution is symmetric.
// It divides by the standard error, so it needs the spread that a constant contrast lacks.
double contrast_estimate::p_value() const {
    boost::math::students_t t_dist(replications - 1);
    const double t = std::fabs(estimate) / standard_error;
    // The complement computes the upper tail directly; 1 - cdf would round a very small p-value to
    // 0. The cap keeps rounding near t = 0 from giving more than 1.
    return std::min(1.0, 2 * boost::math::cdf(boost::math::complement(t_dist, t)));
}

// The order of the tests decides which caution wins. A single run is also constant, but reports
// too_few_runs; values that are all 0 are also mostly zero, but report constant.
const char* contrast_estimate::caution() const {
    return !has_interval() ? "too_few_runs"
           : constant      ? "constant"
           : mostly_zero() ? "mostly_zero"
                           : "";
}

std::pair<double, double> contrast_estimate::interval(double alpha) const {
    // A constant contrast has a standard error of exactly 0, and its interval is the estimate
    // itself whatever alpha is.
    if (standard_error == 0) return {estimate, estimate};
    boost::math::students_t t_dist(replications - 1);
    // alpha is split between the two tails: 0.05 leaves 0.025 above. With 10 replications, so 9
    // degrees of freedom, the quantile is about 2.262 and the interval reaches 2.262 standard
    // errors each way.
    const double half =
        boost::math::quantile(boost::math::complement(t_dist, alpha / 2)) * standard_error;
    return {estimate - half, estimate + half};
}

// Reads the source twice: first for the count, means, extremes and zeros, then for the squares
// about those means. Both passes must deliver the same replications. All contrasts are handled in
// each pass, so the number of passes does not grow with the number of contrasts.
std::vector<contrast_estimate> estimate_contrasts(const std::vector<contrast>& contrasts,
                                                  std::size_t figure,
                                                  const replications_source& source) {
    const std::size_t m = contrasts.size();
    // A replication's value of contrast c, and the sum of its terms' sizes, which bounds the
    // rounding of the value.
    auto value = [&](std::size_t c, std::span<const double> values, double& size) {
        double v = 0;
        size = 0;
        for (const auto& [config, weight] : contrasts[c].terms) {
            v += weight * values[config];
            // Sizes are added without sign, because two large figures that cancel leave a small
            // value that still carries the rounding error of the large ones.
            size += std::fabs(weight * values[config]);
        }
        return v;
    };
    // How far from its true value rounding may take a value of contrast c whose terms' sizes
    // sum to `size`.
    auto rounding_of = [&](std::size_t c, double size) {
        // One epsilon for each term and one more, scaled by the size. For a difference of two
        // figures near 100 the size is 200, and the allowance is 3 * 2.2e-16 * 200, about 1.3e-13.
        return static_cast<double>(contrasts[c].terms.size() + 1) *
               std::numeric_limits<double>::epsilon() * size;
    };
    std::size_t n = 0;
    std::vector<double> sums(m, 0), low(m, 0), high(m, 0), largest(m, 0), squares(m, 0);
    std::vector<int> zeros(m, 0);
    source(figure, [&](std::span<const double> values) {
        for (std::size_t c = 0; c < m; ++c) {
            double size = 0;
            const double v = value(c, values, size);
            // The first replication sets both extremes. Starting from the 0 in the vectors would
            // make values of 5 and 7 look as if they ranged from 0 to 7.
            low[c] = n == 0 ? v : std::min(low[c], v);
            high[c] = n == 0 ? v : std::max(high[c], v);
            largest[c] = std::max(largest[c], size);
            sums[c] += v;
            if (std::fabs(v) <= rounding_of(c, size)) ++zeros[c];
        }
        // Counted after the loop over the contrasts, so that every contrast sees n == 0 in the
        // first replication.
        ++n;
    });
    std::vector<contrast_estimate> estimates(m);
    // Without replications there is still one default estimate per contrast, so the caller can
    // index the result by contrast.
    if (n == 0) return estimates;
    const double count = static_cast<double>(n);
    for (std::size_t c = 0; c < m; ++c) {
        estimates[c].replications = static_cast<int>(n);
        estimates[c].estimate = sums[c] / count;
        // Constant: values that differ by no more than their rounding may (a difference of the
        // same runs' figures taken in another order, a mean of a third of the configurations).
        estimates[c].constant = high[c] - low[c] <= rounding_of(c, largest[c]);
        estimates[c].zeros = zeros[c];
    }
    // One replication gives an estimate but no spread; returning here also avoids dividing by
    // count - 1 = 0 below.
    if (n < 2) return estimates;
    source(figure, [&](std::span<const double> values) {
        for (std::size_t c = 0; c < m; ++c) {
            double size = 0;
            const double d = value(c, values, size) - estimates[c].estimate;
            squares[c] += d * d;
        }
    });
    // Values 1, 2 and 3 have mean 2 and squares summing to 2, so s = sqrt(2 / 2) = 1 and the
    // standard error is 1 / sqrt(3), about 0.577. A constant contrast gets exactly 0 in place of
    // leftover rounding noise, which interval() relies on.
    for (std::size_t c = 0; c < m; ++c)
        estimates[c].standard_error =
            estimates[c].constant ? 0.0 : std::sqrt(squares[c] / (count - 1)) / std::sqrt(count);
    return estimates;
}

// Sorts places, not values, so each result can go back where its p-value stood. For {0.04, 0.01,
// 0.03} the steps are 3 * 0.01 = 0.03, 2 * 0.03 = 0.06 and 1 * 0.04 = 0.04; the last is raised to
// 0.06, giving {0.06, 0.03, 0.06}.
std::vector<double> holm_adjusted(const std::vector<double>& p) {
    const std::size_t m = p.size();
    std::vector<std::size_t> order(m);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    std::vector<double> adjusted(m);
    double largest = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const double stepped = std::min(1.0, static_cast<double>(m - j) * p[order[j]]);
        // The running maximum stops a larger p-value from getting a smaller adjusted one when its
        // multiplier drops.
        largest = std::max(largest, stepped);
        adjusted[order[j]] = largest;
    }
    return adjusted;
}

std::string probability_text(double p) {
    char text[32];
    // to_chars ignores the locale, so the decimal mark is a point. It writes no terminating null,
    // hence the string built from the two ends.
    auto end = std::to_chars(text, text + sizeof text, p, std::chars_format::general, 4).ptr;
    return std::string(text, end);
}

namespace {

// 95 %: of one comparison's interval, and of all the family's intervals together.
constexpr double alpha = 0.05;

// One row of comparisons.csv before it is written. `config` and `versus` are places in the
// configurations, `figure` a place in run_figures(); `p` means something only when `tested` is
// set.
struct comparison {
    std::size_t config = 0, versus = 0;
    std::size_t figure = 0;
    contrast_estimate estimate;
    bool tested = false; // in the family: a p-value
    double p = 0;
};

// The column order must match the order in which comparisons_csv appends its fields. The header
// also stands alone as the whole output when there are too many pairs.
std::string comparisons_header() {
    std::string out;
    append_names(out, config_columns());
    for (const auto& column : config_columns())
        csv_field(out, std::string("versus_") + column.name);
    for (const char* column :
         {"figure", "pairs", "difference", "ci95_low", "ci95_high", "p_value", "holm_p_value",
          "simultaneous_ci95_low", "simultaneous_ci95_high", "caution"})
        csv_field(out, column);
    return out + "\r\n";
}

} // namespace

std::string why_no_pairs(const std::vector<configuration>& configs, const configuration* baseline) {
    // The limit counts configurations, not pairs: 100 make 4950 pairs and pass, 101 make 5050 and
    // are refused.
    if (baseline != nullptr || configs.size() <= most_paired_configurations) return "";
    const std::size_t k = configs.size();
    return "the " + std::to_string(k) + " configurations make " + std::to_string(k * (k - 1) / 2) +
           " pairs, more than the " +
           std::to_string(most_paired_configurations * (most_paired_configurations - 1) / 2) +
           " of " + std::to_string(most_paired_configurations) +
           "; --baseline compares each with the one it names";
}

std::string comparisons_csv(const std::vector<configuration>& configs,
                            const configuration* baseline, const replications_source& source) {
    if (!why_no_pairs(configs, baseline).empty()) return comparisons_header();
    // The pairs compared, each as its configuration and the one it is compared with.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    if (baseline != nullptr) {
        // find gives the end for a baseline that is not in `configs`, so `base` equals the size,
        // no pair is made and only the header is written.
        const auto base = static_cast<std::size_t>(
            std::find(configs.begin(), configs.end(), *baseline) - configs.begin());
        if (base < configs.size())
            for (std::size_t k = 0; k < configs.size(); ++k)
                if (k != base) pairs.emplace_back(k, base);
    } else {
        // Pairs are grouped by the earlier configuration: three configurations give (1, 0), (2,
        // 0), (2, 1).
        for (std::size_t v = 0; v < configs.size(); ++v)
            for (std::size_t k = v + 1; k < configs.size(); ++k) pairs.emplace_back(k, v);
    }
    const auto figures = run_figures();
    // Every pair's difference of every figure both have, one figure's replications at a time.
    std::vector<std::vector<comparison>> table(pairs.size());
    for (std::size_t f = 0; f < figures.size(); ++f) {
        // A contrast's place differs from its pair's place once a pair is skipped, so `which` maps
        // each contrast back to its pair.
        std::vector<std::size_t> which;
        std::vector<contrast> contrasts;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const auto [config, versus] = pairs[k];
            if (!figures[f].applies(configs[config]) || !figures[f].applies(configs[versus]))
                continue;
            which.push_back(k);
            // The weights make the difference `config` minus `versus`, so a positive estimate
            // means that the first configuration has the larger figure.
            contrasts.push_back({{{config, 1.0}, {versus, -1.0}}});
        }
        if (contrasts.empty()) continue;
        const auto estimates = estimate_contrasts(contrasts, f, source);
        for (std::size_t c = 0; c < which.size(); ++c) {
            comparison row;
            row.config = pairs[which[c]].first;
            row.versus = pairs[which[c]].second;
            row.figure = f;
            row.estimate = estimates[c];
            // Constant rows have no p-value and stay out of the family, so they do not raise the
            // multipliers of the others.
            row.tested = row.estimate.has_interval() && !row.estimate.constant;
            if (row.tested) row.p = row.estimate.p_value();
            table[which[c]].push_back(row);
        }
    }
    // The family: every row with a p-value, in the rows' order.
    std::vector<double> p;
    for (const auto& rows : table)
        for (const auto& row : rows)
            if (row.tested) p.push_back(row.p);
    const std::vector<double> adjusted = holm_adjusted(p);
    // Each interval gets an equal share of alpha: with 20 tested rows, 0.05 / 20 = 0.0025. An
    // empty family would divide by 0, so it keeps alpha itself.
    const double bonferroni_alpha = p.empty() ? alpha : alpha / static_cast<double>(p.size());

    std::string out = comparisons_header();
    // Counts the tested rows written so far. It is the next place in `adjusted`, which holds
    // because this loop walks the table in the same order as the one that filled `p`.
    std::size_t tested = 0;
    for (const auto& rows : table)
        for (const auto& row : rows) {
            const run_figure& f = figures[row.figure];
            const contrast_estimate& e = row.estimate;
            std::string line;
            config_fields(line, configs[row.config]);
            config_fields(line, configs[row.versus]);
            csv_field(line, f.name);
            csv_field(line, std::to_string(e.replications));
            // An unknown number becomes an empty cell, which keeps the later columns in place and
            // cannot be read as a measured 0.
            auto number = [&](bool known, double value) {
                csv_field(line, known ? fixed(value, f.decimals) : std::string());
            };
            number(e.replications > 0, e.estimate);
            // The empty pair only fills the variable when there is no interval; the cells below
            // are then left blank.
            const auto single = e.has_interval() ? e.interval(alpha) : std::pair<double, double>{};
            number(e.has_interval(), single.first);
            number(e.has_interval(), single.second);
            csv_field(line, row.tested ? probability_text(row.p) : std::string());
            csv_field(line, row.tested ? probability_text(adjusted[tested]) : std::string());
            const auto all =
                e.has_interval() ? e.interval(bonferroni_alpha) : std::pair<double, double>{};
            number(e.has_interval(), all.first);
            number(e.has_interval(), all.second);
            csv_field(line, e.caution());
            // Moves on only after a row that used an adjusted value; counting untested rows would
            // shift later rows onto others' values.
            if (row.tested) ++tested;
            out += line + "\r\n";
        }
    return out;
}

std::string comparisons_csv(const std::vector<run_row>& runs, const configuration* baseline) {
    std::vector<configuration> configs;
    const replications_source source = replications_of(runs, configs);
    return comparisons_csv(configs, baseline, source);
}

} // namespace experiments
