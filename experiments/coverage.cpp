// The measured coverage of the summary's intervals, looked up.
#include "experiments/coverage.h"

#include "experiments/records.h"

#include <cstdlib>
#include <vector>

namespace experiments {

namespace {

// Made by `coverage_table --write-lookup` from the measurement (see docs/experiments.md).
const std::vector<poor_coverage> measured = {
#include "experiments/coverage_lookup.inc"
};

} // namespace

std::span<const poor_coverage> poor_coverages() {
    return measured;
}

caution_kind measured_caution(const std::string& figure, const configuration& config, int n,
                              interval_method method) {
    int capacity = measured_capacities[0];
    for (int c : measured_capacities)
        if (std::abs(c - config.capacity) < std::abs(capacity - config.capacity)) capacity = c;
    int runs = measured_runs[0];
    for (int r : measured_runs)
        if (r <= n) runs = r;
    // The BCa interval at 10 and at 30 runs covered less than 93 % over all the figures and
    // configurations measured, whichever they were: at fewer than 100 runs it is cautioned
    // whatever the figure.
    if (method == interval_method::bootstrap && runs < bootstrap_runs)
        return caution_kind::low_coverage;
    const int hour = hour_order(config.hour);
    for (const poor_coverage& p : measured)
        if (p.pumps == config.pumps && p.hour == hour && p.capacity == capacity && p.runs == runs &&
            p.method == method && figure == p.figure)
            return caution_kind::low_coverage;
    return caution_kind::none;
}

} // namespace experiments
