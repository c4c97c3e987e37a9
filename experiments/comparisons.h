// Many comparisons at once: every pair of an experiment's configurations (or each against the
// baseline), figure by figure, replication by replication, with p-values adjusted by Holm's
// step-down method over all of them and intervals that hold for all of them together; and the
// linear contrasts over configurations, computed per replication, that they and the factors'
// effects (effects.h) are made of.
#pragma once

#include "experiments/experiments.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace experiments {

// ---- Contrasts over configurations, replication by replication ---------------------------------

// One figure of every configuration for each replication index that all of them have:
// source(f, visit) calls visit(values), values[k] the figure (its place in run_figures()) of the
// k-th configuration's run of that index, for each such index in turn. It is called twice a
// figure (the means first, then the spreads about them).
using replication_visitor = std::function<void(std::span<const double> values)>;
using replications_source =
    std::function<void(std::size_t figure, const replication_visitor& visit)>;

// The same from runs in memory: their configurations, sorted (the outputs' order), into
// `configs`. The source reads `runs`, which must outlive it.
replications_source replications_of(const std::vector<run_row>& runs,
                                    std::vector<configuration>& configs);

// A replication's value of a contrast is the sum of weight * figure over its terms, each term a
// configuration's place and its weight, added in their order.
struct contrast {
    std::vector<std::pair<std::size_t, double>> terms;
};

// What the n replications' values of a contrast say about its mean.
struct contrast_estimate {
    int replications = 0;
    double estimate = 0; // the mean of the values
    // Every value the same, to within the rounding of the sums that make it (so no spread and
    // no test; its interval has no width).
    bool constant = false;
    int zeros = 0;             // values of 0, to within the same rounding
    double standard_error = 0; // s / sqrt(n), s the values' standard deviation; n >= 2
    bool has_interval() const { return replications >= 2; }
    // More than half the values 0: in most replications the configurations' runs gave the same
    // figure, and the t interval of the few that did not is not to be trusted.
    bool mostly_zero() const { return 2 * zeros > replications; }
    // The caution its row in comparisons.csv and effects.csv carries: "too_few_runs",
    // "constant", "mostly_zero", or "" for none.
    const char* caution() const;
    // The two-sided p-value of Student's t test of a mean of 0, t = estimate / standard_error
    // with n - 1 degrees of freedom; only for has_interval() and not constant.
    double p_value() const;
    // estimate +- t(1 - alpha / 2, n - 1) * standard_error; only for has_interval().
    std::pair<double, double> interval(double alpha) const;
};

// Each contrast over one figure's replications, in the contrasts' order.
std::vector<contrast_estimate> estimate_contrasts(const std::vector<contrast>& contrasts,
                                                  std::size_t figure,
                                                  const replications_source& source);

// ---- Many comparisons -----------------------------------------------------------------------

// Holm's step-down adjustment: with the m p-values sorted, p(1) <= ... <= p(m) (equal ones in
// their given order), p(j) becomes the largest of min(1, (m - i + 1) p(i)) over i <= j, so that
// the adjusted values keep the order of the p-values. Returned in the given order. Rejecting
// where the adjusted value is below alpha rejects a true hypothesis among all m with a
// probability of at most alpha.
std::vector<double> holm_adjusted(const std::vector<double>& p);

// A p-value as the files write it: four significant digits, an exponent for the small ones
// ("0.03125", "1.25e-07", "1").
std::string probability_text(double p);

// Every pair is compared for at most this many configurations (4,950 pairs, some 90,000 rows);
// beyond, only against a baseline.
inline constexpr std::size_t most_paired_configurations = 100;

// Why comparisons.csv has no rows for every pair of `configs` (too many of them), in words; ""
// when it has, and with a baseline.
std::string why_no_pairs(const std::vector<configuration>& configs, const configuration* baseline);

// comparisons.csv: with `baseline`, a row for every configuration but the baseline against it;
// without, a row for every pair, the later configuration against the earlier in the outputs'
// order (none beyond most_paired_configurations); in either, a row for each figure the two have.
// The pairs are the replications every configuration has, matched by index. The configurations
// are in the outputs' order.
std::string comparisons_csv(const std::vector<configuration>& configs,
                            const configuration* baseline, const replications_source& source);
std::string comparisons_csv(const std::vector<run_row>& runs, const configuration* baseline);

} // namespace experiments
