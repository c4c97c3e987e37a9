// The figures of one replication that an experiment's summary and its paired comparisons are
// made of: one number a run each, as runs.csv gives it or its columns give it.
#pragma once

#include "experiments/experiments.h"

#include <span>
#include <string>

namespace experiments {

struct run_figure {
    const char* name; // its column in runs.csv, summary.csv and differences.csv
    int decimals;     // as the files write it
    double (*value)(const run_row&);
    bool (*applies)(const configuration&); // whether a configuration has the figure
};

// In the order of the files' columns.
std::span<const run_figure> run_figures();
// The figure of that column; std::logic_error for a name that is none.
const run_figure& run_figure_named(const std::string& name);

} // namespace experiments
