// The effects of an experiment's factors: over a full factorial design (every combination of the
// factors' levels a configuration), each factor's main effect and each two-factor interaction,
// computed replication by replication (replication i of every configuration shares its random
// numbers) and then given a t interval over the replications.
#pragma once

#include "experiments/comparisons.h"
#include "experiments/experiments.h"

#include <cstddef>
#include <string>
#include <vector>

namespace experiments {

// A part of the configuration that varies: its place in config_columns() and its values (as the
// column holds them) in the outputs' order, two or more.
struct factor {
    std::size_t column = 0;
    std::vector<double> levels;
};

// The factors of the configurations, in the columns' order.
std::vector<factor> factors_of(const std::vector<configuration>& configs);

// Why the configurations are not a full factorial design of their factors, in words ("" when
// they are, and when there is one configuration or none).
std::string why_not_factorial(const std::vector<configuration>& configs);

// effects.csv. For a factor A with levels a0 < a1 < ... (the first, a0, its base) the main
// effect of level aj is the mean of the figure over the configurations with A = aj less its mean
// over those with A = a0 (each mean over all the other factors' levels alike: for a factor of
// two levels, the usual high minus low). The interaction of A's level aj with another factor
// B's level bl is how much A's effect changes from B's base to bl: (mean at aj, bl - mean at
// a0, bl) - (mean at aj, b0 - mean at a0, b0), the means over the remaining factors (for two
// levels each, twice the interaction of a 2^k design's +-1 coding). Each is computed for every
// replication that all the configurations have, from that replication's runs, and its 95 % t
// interval is over those replications. Rows: the main effects (factors in the columns' order,
// levels in theirs), then the interactions, each for every figure all the configurations have.
// No rows unless the configurations are a full factorial design (why_not_factorial).
std::string effects_csv(const std::vector<configuration>& configs,
                        const replications_source& source);
std::string effects_csv(const std::vector<run_row>& runs);

} // namespace experiments
