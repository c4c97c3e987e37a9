// Running the replications of an experiment in worker processes.
#pragma once

#include "experiments/experiments.h"

namespace experiments {

struct job {
    configuration config;
    std::uint32_t replication; // its index within the configuration
    std::uint32_t seed;        // derived from the experiment's seed and the index
};

struct batch_result {
    std::vector<run_row> runs; // in the order of the jobs
    double wall_seconds = 0;
    double replication_seconds = 0; // the replications themselves, summed over all
    double child_seconds = 0;       // the replications' processes, fork to end, summed
    double loop_seconds = 0;        // their simulation loops, summed
    std::int64_t loop_passes = 0;   // the passes of those loops
    long max_rss_kib = 0;           // the largest replication process
};

// The cores this process may run on.
int available_cores();

// Runs every job with `workers` processes, forked from this one, which must therefore hold the
// state the program starts with (no run of the station in it before); the results come back in the
// order of the jobs, whatever the number of workers. Throws std::runtime_error when a replication
// fails.
batch_result run_jobs(const std::vector<job>& jobs, int workers, bool show_progress);

} // namespace experiments
