// What made an output directory: experiment.json, written by `batch` and `summarize` into every
// directory they fill, and read back by `summarize` so that only the shards of one experiment, of
// one program version, are merged, and none of them is silently missing.
#pragma once

#include "experiments/batch.h"
#include "experiments/experiments.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace experiments {

// ---- JSON ---------------------------------------------------------------------------------------

// A JSON value (nlohmann's) whose objects keep their members in the order they were written, so
// that the file is stable.
using json = nlohmann::ordered_json;

// A string in JSON's quotes, as nlohmann writes it: quotes, backslashes and control characters
// escaped, valid UTF-8 as it is; a byte that is not part of valid UTF-8 (a command line may hold
// any) becomes \udc80..\udcff, a lone low surrogate, as Python's "surrogateescape" reads it, so
// that the bytes come back whole.
std::string json_quote(const std::string& bytes);
// The text of a value: an object or array on one line when that fits in 100 columns, else one
// member a line indented by two spaces; a final newline.
std::string json_text(const json& value);
// The value of a JSON text (and nothing after it but white space) as experiment.json holds
// values: whole numbers of 64 bits, no name twice in an object, no more than 64 levels deep. A
// \udc80..\udcff alone (a byte kept of a command line) reads as U+FFFD: nothing read of a record
// is such a string. Throws std::runtime_error saying what is wrong, and where when nlohmann tells.
json parse_json(std::string_view text);

// ---- experiment.json ----------------------------------------------------------------------------

// Replications by configuration: each configuration's indices, sorted.
using replication_set = std::vector<std::pair<configuration, std::vector<std::uint32_t>>>;
// The first `count` replications of `jobs` (at most all of them), by configuration.
replication_set first_replications(const job_list& jobs, std::size_t count);

// "seed_derivation" in experiment.json: how replication_seed makes a replication's seed.
inline constexpr const char* seed_derivation =
    "the generator's state 4096 * index draws after splitmix64(seed << 32) >> 32";
// "phase_derivation": how replication_phase makes a replication's start within the clock's
// second, in microseconds ("phase_us": "random"; a number instead when --phase fixed it).
inline constexpr const char* phase_derivation =
    "((mix64((mix64((seed ^ fnv1a64(\"phase\")) + 0x9E3779B97F4A7C15) ^ index) + "
    "0x9E3779B97F4A7C15) >> 32) * 1000000) >> 32";

// The record of one output directory. It is written when the directory is claimed, with
// "complete": false, and again at the end with the end time and "complete": true; each time under
// a temporary name renamed over the last, so that it is never seen half-written.
class experiment_record {
  public:
    // A batch of `jobs`, the replications of its shard.
    static experiment_record of_batch(const batch_options& options, const job_list& jobs);

    // A merge of options.dirs: reads each directory's experiment.json and throws
    // std::invalid_argument, in one line naming the directory, when one is of another experiment
    // (an option other than the shard differs) or program version, when one did not finish, or
    // when one has no experiment.json (a directory of an older fuelsim), unless options.partial;
    // without experiment.json, nothing of it is checked.
    static experiment_record of_merge(const summarize_options& options);
    // The replications merged, sorted by configuration and index: throws std::invalid_argument
    // naming every missing shard and replication, unless options.partial, and one that is not
    // the experiment's.
    void check_merged(const replication_set& held);

    // Writes DIR/experiment.json; throws std::runtime_error when it cannot.
    void write(const std::string& dir) const;
    // The end: the time, "complete": true, written.
    void finish(const std::string& dir);
    // An end before all was written (a signal, a write that failed): the time, "complete":
    // false, and "stopped": why (`reason`, in the message's words), the signal's name when one
    // stopped it (else null), how many runs the directory holds whole and which (`kept`, as
    // "replications" lists them; nullptr: all of "replications"), written. Never throws: a
    // record that cannot be written is left as it was.
    void stop(const std::string& dir, const std::string& reason, const std::string& signal,
              std::size_t runs_kept, const replication_set* kept) noexcept;

    // A batch run to precision targets: the runs of each configuration it took, in the place of
    // --runs; and what its targets came to (precision_json), or a merge's judgment of its own.
    void took(std::uint32_t runs, const std::vector<configuration>& configs);
    void set_precision(json precision) { precision_ = std::move(precision); }
    // The experiment's targets, as its batch recorded them (none: no list "precision").
    std::vector<std::string> precision_targets() const;

    const json& value() const { return root_; }
    // The experiment's seed, when its options are known (a merge of directories that all lack
    // experiment.json knows none).
    std::optional<std::uint32_t> experiment_seed() const;
    // Where in the clock's second replication `index` of the experiment started (its phase_us),
    // when the record knows: the fixed phase, or replication_phase of the experiment's seed.
    std::optional<int> phase_of(std::uint32_t index) const;

  private:
    json root_;
    json experiment_;            // the options that make the experiment what it is; null: unknown
    interval_options intervals_; // how the summary's intervals are made
    std::vector<std::string> shards_; // the shards the directory holds, "I/N"
    int shard_count_ = 0;             // of a merge: N when every shard is of N parts, else 0
    int jobs_ = 0;                    // of a batch: its worker processes
    bool partial_ = false;
    json merged_ = json::array(); // of a merge: the directories with what each held
    json replications_ = json::array();
    json missing_ = json::array();
    json precision_; // null: no targets
    bool is_merge_ = false;
    std::string started_, ended_;
    bool complete_ = false;
    json stopped_; // null, or why it stopped and what it kept
    json compose() const;
};

// A configuration by its columns (records.h): a whole number as a number, a word or a time of
// day as its text.
json configuration_json(const configuration& c);

// The options that make an experiment what it is, in experiment.json's words: the lists sorted
// as the configurations are, so that the same experiment is written the same whatever the order
// of the command line.
json experiment_options(const batch_options& options);
// A directory's record from the text of its experiment.json: a JSON object with the members
// summarize reads ("version", "experiment", "shards", "complete") of their types. Throws
// std::invalid_argument, in one line that begins with `name` (the file's), when it is not.
json parse_record(std::string_view text, const std::string& name);
// A batch that failed before any result: its directory holds only experiment.json, which goes,
// so that the directory is empty again.
void remove_record_if_alone(const std::string& dir);

// Replication indices, as experiment.json keeps them: runs of evenly spaced indices, each
// {"first": a, "last": b, "step": s}, as few as the greedy reading from the smallest finds.
json index_ranges(const std::vector<std::uint32_t>& sorted_indices);
// The same in words: "0-9", "1-97 by 3", "4".
std::string index_ranges_text(const std::vector<std::uint32_t>& sorted_indices);

// The time now, UTC, ISO 8601 to the second: 2026-12-25T05:10:00Z.
std::string utc_now();

} // namespace experiments
