// Precision on demand: replications added in stages until every named figure's 95 % interval
// is as narrow as asked in every configuration, and, for results already made (a merge of
// shards), whether they are and how many runs each configuration would need.
#pragma once

#include "experiments/batch.h"
#include "experiments/experiments.h"
#include "experiments/provenance.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace experiments {

// A target of --precision, FIGURE=HALF_WIDTH or FIGURE=N%: the half-width of the 95 % interval of
// the figure's mean (a name of run_figures()) at most HALF_WIDTH in the figure's units, or at most
// N per cent of the mean's magnitude.
struct precision_target {
    std::string figure;
    double half_width = 0; // of the interval, or the percentage when relative
    bool relative = false;
};
// "waiting_mean_s=0.5", "served=2%": a figure's name, '=', a positive decimal number (digits, at
// most one '.'), and a '%' for a relative one. False for any other text.
bool precision_target_from_text(const std::string& text, precision_target& target);
std::string precision_target_text(const precision_target& target);
// The targets of texts (each one precision_target_from_text takes), in their order, each figure
// once: std::invalid_argument naming the text otherwise, or a figure no configuration has.
std::vector<precision_target> precision_targets(const std::vector<std::string>& texts,
                                                const std::vector<configuration>& configs);

// What one configuration's runs give for one target.
struct target_check {
    int n = 0;                 // the runs
    bool has_interval = false; // at least two runs
    double half_width = 0;     // the interval's: (high - low) / 2
    double wanted = 0;         // the target's half-width in the figure's units
    // The interval exists, its runs are not all of one value (an interval of no width then
    // measures nothing) and it is no wider than wanted.
    bool met = false;
    // The runs that would make the t interval's half-width t(0.975, n - 1) s / sqrt(n) as small as
    // wanted with the standard deviation s of these runs: ceil((t s / wanted)^2), at least n (and
    // more than n when not met); twice n when s or wanted is 0 (nothing to estimate it from).
    std::uint32_t runs_needed = 0;
};
// The target against a configuration's estimate of its figure (as summary.csv has it).
target_check check_target(const precision_target& target, const figure_estimate& estimate);

// The rule of the stages: from n runs of every configuration, with `needed` the most runs_needed
// of any configuration's target not yet met, the next stage brings every configuration to
// `needed` runs, but to at least n + max(1, ceil(n / 10)) and at most 2 n, and never past max_runs.
std::uint32_t next_stage(std::uint32_t n, std::uint32_t needed, std::uint32_t max_runs);
// The rule in words, as experiment.json keeps it.
extern const char* const precision_rule;

// Every target against every configuration of a summary.
struct precision_report {
    std::vector<precision_target> targets;
    std::uint32_t max_runs = 0;
    std::vector<std::uint32_t> stages; // the runs each configuration had at each check (batch)
    bool merged = false;               // results of shards: nothing was added to them
    struct row {
        configuration config;
        int runs = 0;
        std::vector<target_check> checks; // one a target; n 0 where the configuration lacks it
        std::uint32_t runs_needed = 0;    // the most of its checks', at least its runs
    };
    std::vector<row> rows;
    bool met() const;
    std::uint32_t runs_needed() const; // the most of any configuration
};
precision_report judge(const std::vector<precision_target>& targets,
                       const std::vector<summary_row>& summary);

// As experiment.json's "precision" and as the lines printed below the summary table.
json precision_json(const precision_report& report);
std::string precision_text(const precision_report& report);

// Where a batch run in stages hands its runs: each as it comes (in the order run_to_precision
// runs them), for what adds up by configuration whatever order the configurations come in (the
// pictures); then, once the last stage is done, in the order of the outputs, the runs' rows of
// the results files and the values of their run_figures(), a few runs of one configuration at a
// time: replications first, first + 1, ..., one a vector of `figures`, their rows one after
// another in `rows`.
struct staged_sinks {
    std::function<void(const run_row& run)> seen;
    std::function<void(const configuration& config, std::uint32_t first, const run_rows& rows,
                       const std::vector<std::vector<double>>& figures)>
        take;
};

// A whole batch run to its targets: every configuration's replications 0 .. n-1, n from `runs`
// up by next_stage until every target is met or max_runs is reached, all configurations always
// the same replications (they are compared on common random numbers, replication by
// replication). The replications run in the order of their index, every configuration's index i
// before any's i + 1, and whether to stop is decided only when every configuration has the same
// runs, from their results in that order: so that what is run, and written, does not depend on
// `workers`. The runs' rows and figures are kept meanwhile in a scratch file in `dir` (the
// rows, not the runs: nothing is read again); when the batch fails or is ended, the runs of the
// stages done go to sinks.take first, so that what is written is a whole experiment. A line on
// standard error says each stage's outcome, and one every ten seconds within a stage its runs
// done, their rate and the time left.
// job_of(config, index) makes replication `index` of a configuration, as the batch's own jobs.
batch_result
run_to_precision(const std::vector<configuration>& configs, const batch_options& options,
                 int workers, const std::string& dir,
                 const std::function<job(const configuration& config, std::uint32_t index)>& job_of,
                 const staged_sinks& sinks, precision_report& report);

} // namespace experiments
