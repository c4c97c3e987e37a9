// What the project measured of its own intervals: how often the 95 % intervals of each figure
// held the figure's value over many batches of runs of a few configurations (docs/coverage.csv,
// made by tests/coverage_table.cpp). A figure whose intervals were measured to cover poorly at a
// like configuration and number of runs is cautioned low_coverage, whatever its runs look like:
// a caution judged on the batch's own values (its skewness, say) is itself as noisy as the batch,
// and picks out the batches that happened to catch a rare long wait, whose intervals cover.
#pragma once

#include "experiments/experiments.h"

#include <span>
#include <string>

namespace experiments {

// One measured case whose intervals, not otherwise cautioned, covered less than 92 % (at 300
// batches, more than two standard errors below 95 %).
struct poor_coverage {
    const char* figure;
    int pumps;
    int hour; // hour_order
    int capacity;
    int runs; // 10, 30 or 100
    interval_method method;
    int covered, intervals; // of the intervals not otherwise cautioned
};
std::span<const poor_coverage> poor_coverages();

// The configurations measured (pumps, hour, capacity) and the numbers of runs.
inline constexpr int measured_runs[] = {10, 30, 100};
inline constexpr int measured_capacities[] = {100, 300};

// The fewest runs at which the BCa interval is not cautioned for its method alone.
inline constexpr int bootstrap_runs = 100;

// low_coverage for the bootstrap at fewer than bootstrap_runs runs; and when the figure's
// intervals by `method` were measured to cover poorly at the
// measured configuration nearest `config` (the same pumps and hour, the nearest capacity, the
// lower of two as near; the start time and pass rate are not looked at) with the most runs
// measured that are not more than n (10 for fewer than 10); none otherwise.
caution_kind measured_caution(const std::string& figure, const configuration& config, int n,
                              interval_method method);

} // namespace experiments
