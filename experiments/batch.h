// Running the replications of an experiment in worker processes.
#pragma once

#include "experiments/experiments.h"
#include "experiments/records.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace experiments {

struct job {
    configuration config;
    std::uint32_t replication; // its index within the configuration
    std::uint32_t seed;        // derived from the experiment's seed and the index
    bool record_events = true; // off only to measure what recording them costs
    bool drawn = false;        // the run drawn on the screen, as the window draws it (--draw)
    int phase_us = 0;          // its start within the clock's second (replication_phase)
    bool event_rows = true;    // its rows of events.csv sent (off: the file is not written)
    // The run's events sent back with it (off: only what the figures and the pictures take of
    // them, its queue totals and queued_seconds).
    bool events_back = true;
};

// The jobs of a batch, each made when it is wanted, so that their number takes no memory: `count`
// of them, the k-th at(k).
struct job_list {
    std::size_t count = 0;
    std::function<job(std::size_t)> at;
};

struct batch_result {
    std::vector<run_row> runs; // in the order of the jobs, when they are collected
    double wall_seconds = 0;
    double replication_seconds = 0; // the replications themselves, summed over all
    double loop_seconds = 0;        // their simulation loops, summed
    std::int64_t loop_passes = 0;   // the passes of those loops
    long max_rss_kib = 0;           // the largest worker process
};

// A batch stopped by a signal (stop_signals.h): its workers, their replications and their
// temporary directories are gone when this is thrown.
struct interrupted : std::runtime_error {
    explicit interrupted(int sig)
        : std::runtime_error("interrupted by signal " + std::to_string(sig)), signal(sig) {}
    int signal;
};

// What a result_sink throws when the results so far are all that are wanted: the batch ends
// there, at once, its workers and the replications they run ended, and run_jobs returns what
// was taken.
struct enough {};

// The cores this process may run on.
int available_cores();

// Runs every job with `workers` processes forked from this one, each running its replications
// one after another; the results come back in the order of the jobs, whatever the number of
// workers. A replication that takes longer than time_limit seconds, or whose worker dies, ends
// with its worker and counts as failed. Throws std::runtime_error when a replication
// fails or no temporary directory can be made for the workers, interrupted on a signal.
batch_result run_jobs(const std::vector<job>& jobs, int workers, bool show_progress,
                      int time_limit = 600);

// The same, with each result handed to `take` as soon as it and all before it have come, in the
// order of the jobs, instead of collected: the run, and its rows of the results files as its
// worker wrote them (the run is those rows read back). No more than four times the workers'
// count of results, and 32, are held at any time, however many the jobs. What `take` throws ends
// the batch, its workers and their replications as a failure does, and comes out of run_jobs.
// Progress on standard error: none; a bar redrawn on a terminal; or, for a log, a line
// (runs done, rate, time left) every ten seconds and at the end.
enum class progress_display { none, bar, lines };
using result_sink = std::function<void(run_row& run, const run_rows& rows)>;
batch_result run_jobs(const job_list& jobs, int workers, progress_display shown, int time_limit,
                      const result_sink& take);

} // namespace experiments
