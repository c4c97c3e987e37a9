// Paired comparisons: each configuration of an experiment against a baseline, replication by
// replication. Replication i of every configuration runs with the same seed, so the difference of
// a figure between two configurations' i-th runs leaves out most of the luck both share; its
// interval is then narrower than the one of the difference of two independent means.
#pragma once

#include "experiments/experiments.h"

#include <functional>
#include <string>
#include <vector>

namespace experiments {

// The configuration that `text` names among `configs` (sorted, in the outputs' order). The text
// is KEY=VALUE pairs separated by commas, the keys the configuration columns' names (pumps,
// hour, capacity, start, passrate) and the values written as in those columns, e.g.
// "pumps=2,hour=peak,capacity=200"; a key left out takes the first configuration's value, and
// an empty text is the first configuration. Throws std::invalid_argument, saying why, for an
// unknown or repeated key, a value that is not one, or a configuration not among `configs`.
configuration baseline_from_text(const std::string& text,
                                 const std::vector<configuration>& configs);

// A figure of a configuration against the baseline's, over n pairs of replications.
struct paired_difference {
    int pairs = 0;
    double mean = 0, baseline_mean = 0;     // of each side over the pairs
    double difference = 0;                  // mean - baseline_mean, the mean of the differences
    bool has_interval = false;              // two pairs or more
    double paired_low = 0, paired_high = 0; // over the n differences, by the method
    // Welch's, as if the two sides were independent: they are not (replication i of both ran
    // with the same seed), so this is no interval of the difference, only an illustration of
    // what the pairing buys: how much wider it would be without common random numbers.
    double unpaired_low = 0, unpaired_high = 0;
    caution_kind caution = caution_kind::too_few_runs; // of the differences, as caution_of's
};

// The paired interval by `options` (Student's t, or the BCa bootstrap of the differences seeded
// by bootstrap_stream_seed(seed, config, "difference " + figure)) and the caution, from the n
// differences; the rest of d as compare_paired made it.
void qualify_difference(paired_difference& d, const std::vector<double>& differences,
                        const configuration& config, const std::string& figure,
                        const interval_options& options);

// values[k] and baseline[k] are the k-th pair's (the vectors as long as each other).
paired_difference compare_paired(const std::vector<double>& values,
                                 const std::vector<double>& baseline);

// The 95 % interval of mean(a) - mean(b) for independent samples of unequal variances:
// difference +- t(0.975, v) * sqrt(sa^2/na + sb^2/nb), v by Welch and Satterthwaite. False when
// either has fewer than two values.
bool welch_interval(const std::vector<double>& a, const std::vector<double>& b, double& low,
                    double& high);

// compare_paired from the pairs, without holding them: pairs(visit) calls visit(value, baseline's
// value) for every pair, in their order, and is called twice (the means first, then the spreads
// about them). The numbers are those of the vectors' compare_paired to the last bit.
using pair_visitor = std::function<void(double value, double baseline)>;
using pairs_source = std::function<void(const pair_visitor& visit)>;
paired_difference compare_paired(const pairs_source& pairs);

// differences.csv: a row for every configuration other than the baseline and every figure the
// two have, in the outputs' order of configurations and the figures' order.
std::string differences_csv(const std::vector<run_row>& runs, const configuration& baseline,
                            const interval_options& intervals = {});

// The same from the figures' pairs, asked for one configuration and one figure at a time:
// pairs(k, f, visit) calls visit(value, baseline's value) with figure f (its place in
// run_figures()) of each replication of configs[k] and of the baseline's of the same index, in
// the order of the indices. The configurations are in the outputs' order.
using figure_pairs =
    std::function<void(std::size_t config, std::size_t figure, const pair_visitor& visit)>;
std::string differences_csv(const std::vector<configuration>& configs,
                            const configuration& baseline, const figure_pairs& pairs,
                            const interval_options& intervals = {});

} // namespace experiments
