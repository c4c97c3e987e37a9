// The experiment's pictures beside its chart: waiting.png, how long vehicles wait, as
// distribution curves; queue.png, how many are queued over the run's time. Each is made from
// the replications one at a time, as they come, and holds per configuration only what its
// picture needs (a count of vehicles a whole second, sums a second of the run), so that its
// memory does not grow with the number of replications.
#pragma once

#include "experiments/drawing.h"
#include "experiments/experiments.h"
#include "experiments/pooled.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace experiments {

// waiting.png: per configuration, the share of its served vehicles (of all its runs pooled: a
// per-vehicle figure, as summary.csv's *_per_vehicle ones) that waited at most x seconds, for the
// station's waiting and for the time in queue (arrival to service start, the drive up included).
class waiting_picture {
  public:
    void add(const run_row& run);
    // The picture, on the station's 800 x 600 screen; write: drawn on the headless machine and
    // written as a PNG, false when it cannot be written.
    drawing draw() const;
    bool write(const std::string& png_path) const;

    enum class measure { waiting, in_queue };
    // The curve's height at `seconds`: the share of the configuration's served vehicles whose
    // `m` was at most that; 0 for a configuration none of whose vehicles was added.
    double share_at_most(const configuration& c, measure m, int seconds) const;
    // The configuration's vehicles' waiting, counted as the curves count it: the per-vehicle
    // quantiles of summary.csv are taken from it, so that they are the curves' own.
    waiting_counts counts(const configuration& c) const;

  private:
    struct histogram : waiting_counts {
        double share_at_most(int seconds) const;
        int longest() const { return static_cast<int>(counts.size()) - 1; }
    };
    struct curves {
        histogram waiting, in_queue;
        int runs = 0;
    };
    std::map<configuration, curves> configs_;
};

// queue.png: per configuration, the number of vehicles queued (arrived and not yet at a pump,
// both lanes) over the run's time, from each run's events: after an event the counts it gives
// hold until the next one, and time is the event's passes over the pass rate. Second k of the
// run (from k to k + 1 seconds) gives each run still going at its start one value, its average
// number queued over the part of that second it ran; the picture shows the mean of those values
// over the runs still going, and the 95 % interval of that mean.
class queue_picture {
  public:
    // The run's queued_seconds, or queued_by_second of its events when it does not carry them;
    // a run without either is counted as such, and adds nothing.
    void add(const run_row& run);
    drawing draw() const;
    bool write(const std::string& png_path) const;

    struct point {
        std::int64_t runs = 0; // still going at the second's start
        double mean = 0;
        bool has_interval = false; // two runs or more
        double low = 0, high = 0;  // mean +- t(0.975, runs - 1) * s / sqrt(runs)
    };
    // Second `second` of the run, counted from 0; no runs past the longest run's end.
    point at(const configuration& c, int second) const;

  private:
    struct bin {
        std::int64_t runs = 0;
        double sum = 0, sum_squares = 0;
    };
    struct series {
        std::vector<bin> seconds;
        int runs = 0, runs_with_events = 0;
        // The seconds drawn: those at whose start a quarter of the runs or more were still going.
        int drawn_seconds() const;
    };
    std::map<configuration, series> configs_;
};

} // namespace experiments
