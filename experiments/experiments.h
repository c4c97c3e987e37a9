// Experiments with the station: many seeded runs of the real program on the headless test
// machine, every event of them and the queueing figures taken from them (waiting, lost
// customers, pump use, the queues over time) in CSV files and a chart, shards of one experiment
// merged, and report files as CSV. The command line that reaches them (`fuelsim batch`,
// `summarize`, `export`) is app/'s.
#pragma once

#include "kz_class.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace experiments {

// ---- Intervals ---------------------------------------------------------------------------------

// How the 95 % intervals of a summary are made.
enum class interval_method {
    t,         // Student's t: mean +- t(0.975, n-1) s / sqrt(n)
    bootstrap, // BCa bootstrap (bootstrap_interval)
};
const char* interval_method_name(interval_method method); // "t", "bootstrap"
struct interval_options {
    interval_method method = interval_method::t;
    int resamples = 2000;   // of the bootstrap, 1 to 1000000
    std::uint32_t seed = 1; // the experiment's: each bootstrap's stream is derived from it
};

// ---- The commands -------------------------------------------------------------------------------

// Each returns the process's exit status; what goes wrong is told on standard error in one line
// "fuelsim: ...". A batch and a merge write their files into `out`, a new or empty directory
// (nothing is ever overwritten), and tell its name on standard error when that is a terminal.
// The options come checked: each value within its range (the command line's work).

// An experiment: every combination of pumps, hours, capacities, start times and pass rates
// (passes of the simulation loop a second), each `runs` times, replication i of every combination
// with the seed derived from `seed` and i (replication_seed) and the phase of i
// (replication_phase, or fixed_phase_us for all), run in `jobs` worker processes (0: one a core
// available), or only the shard_index-th of shard_count parts of it. With print_script, nothing
// runs: the session of that replication of the first configuration is printed as a script.
struct batch_options {
    std::vector<int> pumps{1};
    std::vector<hour_type> hours{peak_hour};
    std::vector<int> capacities{100};
    std::vector<int> starts{10 * 3600}; // times of day replications start at (--clock), seconds
    std::vector<int> passrates{120};
    // Microseconds into the start's second every replication starts at (--phase); none: each
    // its own, replication_phase.
    std::optional<int> fixed_phase_us;
    int runs = 10;
    std::uint32_t seed = 1;
    int jobs = 0;
    std::string out; // empty: a new fuelsim-batch-DATE-TIME
    int shard_index = 1, shard_count = 1;
    std::optional<std::uint32_t> print_script; // a replication's index
    int time_limit = 600;       // seconds a replication may take before it counts as failed
    bool draw = false;          // each run drawn as the window draws it; the files are the same
    std::string baseline;       // the configuration compared with, as baseline_from_text reads it
    interval_options intervals; // its seed is the experiment's, set by run_batch
    // false: no events.csv (the runs' events are still recorded, for runs.csv's queue figures
    // and queue.png)
    bool write_events = true;
    // --precision FIGURE=HALF_WIDTH...: replications added in stages, from `runs` up to
    // `max_runs`, until each figure's interval is that narrow in every configuration
    // (experiments/precision.h); a shard runs its `runs` and records the targets for summarize.
    std::vector<std::string> precision;
    int max_runs = 0; // 0: 1000, or `runs` when more
    // For experiment.json: the program's version and its command line, word for word.
    std::string version;
    std::vector<std::string> command_line;
};
int run_batch(batch_options options);

// The shards of one experiment merged: all the files as one run of the whole would have. Each
// directory's experiment.json must tell the same experiment and version, and together they must
// hold all its replications, unless `partial`.
struct summarize_options {
    std::vector<std::string> dirs;
    std::string out; // empty: a new fuelsim-summary-DATE-TIME
    std::string baseline;
    interval_options intervals; // its seed: the experiment's, from the shards' experiment.json
    bool partial = false;
    // Targets to judge the merged results by (none: the experiment's own, if it has any).
    std::vector<std::string> precision;
    std::string version;
    std::vector<std::string> command_line;
};
int summarize_results(summarize_options options);

// The records of a report file as CSV on standard output.
int export_report(const std::string& file);

// ---- Configurations ---------------------------------------------------------------------------

// What a replication's options screen chooses, the time of day it starts at, and the passes of
// the simulation loop a second it runs at (a vehicle drives a pixel a pass, so the rate is part
// of what is measured).
struct configuration {
    int pumps = 1; // 1 or 2
    hour_type hour = peak_hour;
    int capacity = 100;    // litres, 100 to 800 in steps of 50
    int start = 10 * 3600; // the session's time of day, seconds since midnight
    int passrate = 120;    // 1 to 10000, the window's 120 unless chosen
};

// peak, moderate, offpeak: the order of increasing gaps between arrivals.
const char* hour_name(hour_type hour);
bool hour_from_name(const std::string& name, hour_type& hour);
std::string clock_text(int seconds); // HH:MM:SS
bool clock_from_text(const std::string& text, int& seconds);

// The order of configurations in every output: pumps, hour (peak, moderate, offpeak),
// capacity, start time, pass rate.
bool operator<(const configuration& a, const configuration& b);
bool operator==(const configuration& a, const configuration& b);

// ---- One replication ----------------------------------------------------------------------------

// The station's generator runs through one cycle of its 2^32 states. An experiment starts at the
// state experiment_start(seed), and replication i takes the block of replication_draws draws
// that begins replication_draws * i draws after it: the replications' draws never overlap, up to
// max_replications of them (2^32 / replication_draws), and every configuration's replication i
// takes the same block (so that configurations are compared on common random numbers). A
// replication that draws more than its block fails. A run draws four numbers an arrival, and
// even an 800-litre tank drawn by nothing but the smallest fills would take about 2,000.
inline constexpr std::uint32_t replication_draws = 4096;
inline constexpr std::uint32_t max_replications = 1U << 20; // 2^32 / replication_draws

// The experiment's starting state: the 64-bit number seed * 2^32, plus SplitMix64's increment
// 0x9E3779B97F4A7C15, through SplitMix64's finaliser (z ^= z >> 30, z *= 0xBF58476D1CE4E5B9,
// z ^= z >> 27, z *= 0x94D049BB133111EB, z ^= z >> 31); the upper 32 bits of the result.
std::uint32_t experiment_start(std::uint32_t seed);

// The seed of replication `index` (below max_replications) of an experiment seeded `seed`: the
// generator's state at the start of its block, which its session gives the station to start from.
std::uint32_t replication_seed(std::uint32_t seed, std::uint32_t index);

// Where within the station's clock second replication `index` of an experiment seeded `seed`
// starts, in microseconds (0 to 999999, the virtual clock's resolution): its session's clock is
// set that far past the configuration's start. A stream of its own, not the station's generator,
// and the same in every configuration (common random numbers): from key = seed, for the 64-bit
// FNV-1a hash of "phase" and then the index, key = SplitMix64's finaliser of (key xor part) +
// 0x9E3779B97F4A7C15, as the bootstraps' streams are keyed; the phase is the upper 32 bits of key
// times 1000000, shifted down 32 bits.
int replication_phase(std::uint32_t seed, std::uint32_t index);

// A served vehicle, as the run's observer saw it. Times are clock seconds since the run began;
// service_end is -1 for a service still under way when the run ended.
struct vehicle_row {
    int serial = 0; // 1, 2, ...: the order of service start, as in report.dat
    int kind = 0;   // veh_type
    int litres = 0;
    int waiting = 0; // seconds, as recorded
    int arrival = 0;
    int service_start = 0;
    int service_end = -1;
    int pump = 1;
};

// What happens to vehicles during a run, in the order it happens.
enum class event_kind {
    arrival,         // joined a lane
    turned_away,     // no room on the lanes: nothing made, no kind, no lane
    waiting_started, // stood still for the first time behind the pump: the station's waiting starts
    service_started, // at the pump, its record written
    service_ended,   // leaves the pump
    departure,       // gone off the screen: out of the station
    tank_dry,        // this service emptied the tank: the run ends at the loop's next test
    run_end,         // the loop has ended; no vehicle
};

// One event of a replication. Time is both the station's clock, in whole seconds since the run
// began, and the passes of the simulation loop since then (passes / passrate seconds).
struct event_row {
    event_kind kind = event_kind::arrival;
    int vehicle = 0;         // its arrival number, 1, 2, ... (turned away ones too); 0: none
    int serial = 0;          // its record's number in report.dat once served; 0 before or never
    int vehicle_kind = -1;   // veh_type; -1 when there is none (turned away, the run's end)
    int litres = 0;          // its fill, as drawn on arrival and as cut to the tank once served
    int lane = 0;            // 1 or 2; 0 for none
    int queued[2] = {0, 0};  // on each lane after the event: arrived, service not yet started
    int in_station = 0;      // arrived and not yet departed, after the event
    int clock_s = 0;         // the station's clock, seconds since the run began
    std::int64_t passes = 0; // passes of the simulation loop since the run began
};
const char* event_name(event_kind kind); // as events.csv writes it: "arrival", "turned_away", ...

// A replication's queues over time, summed from its events in passes of the simulation loop
// (one pass is 1 / passrate seconds): whole numbers, so that merged shards add up exactly as
// one whole run. The time-weighted figures and the times in queue and in the station are these
// sums divided out (run_figures.h).
struct queue_totals {
    std::int64_t passes = 0;                  // the run's length
    std::int64_t queued_area[2] = {0, 0};     // vehicles queued on each lane, times passes
    std::int64_t in_station_area[2] = {0, 0}; // vehicles in the station by lane, times passes
    std::int64_t full_passes = 0;             // passes with every lane of the station full
    int started = 0;                          // vehicles whose service started
    std::int64_t queue_passes = 0;            // their passes from arrival to service start
    int departed = 0;                         // vehicles that left the station
    std::int64_t station_passes = 0;          // their passes from arrival to departure
};
// The sums of a run's events, in the order they happened, on a station of `pumps` pumps.
queue_totals queue_totals_of(const std::vector<event_row>& events, int pumps);
// What queue.png takes of a run's events, in the order they happened: for each second k of the
// run (from k to k + 1 seconds, time being passes / passrate), the average number queued on both
// lanes over the part of that second the run went on for.
std::vector<double> queued_by_second(const std::vector<event_row>& events, int passrate);

struct run_row {
    configuration config;
    std::uint32_t replication = 0; // the index within its configuration, from 0
    std::uint32_t seed = 1;        // the derived seed the session ran with
    int phase_us = 0;              // its start within the clock's second (replication_phase)
    int arrivals = 0;
    int served = 0;
    int turned_away = 0;
    int left_queued = 0; // on a lane, unserved, when the run ended
    int litres = 0;
    int length = 0;       // clock seconds from the run's start to its end
    int busy[2] = {0, 0}; // clock seconds each pump served within the run
    std::vector<vehicle_row> vehicles;
    std::vector<event_row> events; // when the replication was run recording them
    queue_totals queues;           // of the events
    // queued_by_second of the events and the stored figures (stored_values, pooled.h), where
    // they were worked out beside the run (a batch's workers do, so that their parent does
    // not); empty otherwise, and worked out from the run where needed.
    std::vector<double> queued_seconds;
    std::vector<double> stored_figures;
    // For benchmarks, in no file: the host time the simulation loop took and its passes.
    double loop_seconds = 0;
    std::int64_t loop_passes = 0;
};

// The session of the real program that a replication is, as a `fuelsim --script` file: the
// start time (`clock HH:MM:SS`, or HH:MM:SS.FFFFFF when phase_us microseconds into that second),
// the seed, the clicks that choose the options and press "Start", the run to the empty tank, the
// notice's "Ok" and the report menu's close box.
std::string session_script(const configuration& config, std::uint32_t seed, int phase_us = 0);

// Runs one replication in this process on the headless machine, in the current directory (which
// must be the replication's own: its report.dat is written there and checked against what the
// observer saw). Throws std::runtime_error when the session fails. Without record_events (only
// to measure what recording them costs) the run has no events and no queue totals. Unless drawn,
// the run itself draws nothing on the screen (its files are the same either way).
run_row run_replication(const configuration& config, std::uint32_t seed, bool record_events = true,
                        bool drawn = false, int phase_us = 0);

// ---- Figures ------------------------------------------------------------------------------------

// Why the t interval of a figure is not to be trusted at its number of runs; none when it is.
enum class caution_kind {
    none,
    too_few_runs,     // fewer than two: no interval at all
    constant,         // every run gave the same value: an interval of no width
    mostly_one_value, // more than half the runs at one value (zero-inflated)
    low_coverage,     // measured to cover poorly at a like configuration and number of runs
    no_interval,      // a figure given without an interval (a per-vehicle quantile)
};
const char* caution_name(caution_kind c); // "", "too_few_runs", "constant", ...

// One figure of a configuration over its replications.
struct figure_estimate {
    const char* figure = ""; // its name in run_figures()
    int decimals = 3;        // as the files write it
    int n = 0;
    double mean = 0;
    double sd = 0;       // the sample standard deviation (n - 1); 0 for one run
    double skewness = 0; // the adjusted sample skewness G1, as pandas' skew(); with has_skewness
    bool has_skewness = false; // at least three runs, not all equal
    double mode_share = 0;     // the share of the runs at the most common value
    bool has_interval = false; // at least two runs
    double low = 0, high = 0;  // the 95 % interval of the mean, by the summary's method
    caution_kind caution = caution_kind::none;
    bool t_trusted() const { return caution == caution_kind::none; }
};

// One configuration's figures over its replications: each figure of run_figures() that the
// configuration has, in that order.
struct summary_row {
    configuration config;
    int replications = 0;
    interval_method method = interval_method::t;
    int resamples = 0; // of the bootstrap; 0 for t
    std::vector<figure_estimate> figures;
    // The figure of that name, or nullptr when the configuration lacks it.
    const figure_estimate* find(const std::string& name) const;
};

// The mean of values (0 for none).
double mean_of(const std::vector<double>& values);
// A replication's mean waiting over its served vehicles (0 when none was served).
// The seconds the run's served vehicles waited, all together.
double waiting_total(const run_row& run);
double mean_waiting(const run_row& run);
// The 95 % confidence interval of the mean of `values`: mean +- t(0.975, n-1) * s / sqrt(n).
// False for fewer than two values.
bool confidence_interval(const std::vector<double>& values, double& low, double& high);
// The 95 % BCa bootstrap interval of the mean of `values` (Efron, 1987) from `resamples`
// resamples drawn with the stream seeded `stream_seed` (bootstrap_stream_seed). The bias
// correction z0 is the normal quantile of the share of resampled means below the mean (ties
// counted half, kept within 1/2B of 0 and 1); the acceleration a comes from the jackknife,
// a = sum d^3 / (6 (sum d^2)^1.5) with d the values' deviations from their mean; the ends are
// the resampled means' quantiles (R's type 7) at Phi(z0 + (z0 + z) / (1 - a (z0 + z))) for z =
// -+1.959964. All values equal: the interval of no width. False for fewer than two values.
bool bootstrap_interval(const std::vector<double>& values, int resamples, std::uint64_t stream_seed,
                        double& low, double& high);
// The seed of a configuration's figure's bootstrap stream: from key = the experiment's seed, for
// each of the configuration's five parts (pumps, hour as 0 peak, 1 moderate, 2 offpeak,
// capacity, start in seconds, pass rate) and the 64-bit FNV-1a hash of the figure's name in turn,
// key = SplitMix64's finaliser of (key xor part) + 0x9E3779B97F4A7C15. Each interval is so the
// same however the experiment is split into shards or merged, and in whatever order computed.
std::uint64_t bootstrap_stream_seed(std::uint32_t seed, const configuration& config,
                                    const std::string& figure);
// The first caution, in the order of the enumeration, that the values themselves call for
// (too_few_runs, constant or mostly_one_value; low_coverage is measured_caution's, coverage.h).
caution_kind caution_of(const std::vector<double>& values);
// What values say of themselves as a figure's: n, mean, sd, skewness and mode share, no interval
// and no caution.
figure_estimate describe_values(const char* figure, int decimals,
                                const std::vector<double>& values);
// The p-quantile (0..1) of sorted values, linear between order statistics (R's type 7).
double quantile(const std::vector<int>& sorted, double p);
double quantile(const std::vector<double>& sorted, double p);
// The ends of a 95 % BCa interval of an estimate from its bootstrap resamples (sorted here) and
// each observation's deviation from it (a mean's: value - mean; a ratio's: its influence), from
// which the acceleration a = sum d^3 / (6 (sum d^2)^1.5) comes. A resample within 1e-12 of the
// estimate is a tie, counted half below and half above.
void bca_ends(std::vector<double>& resamples, double estimate,
              const std::vector<double>& deviations, double& low, double& high);

// One configuration's summary from its figures' values: values[f][k] is replication k's value
// of the f-th figure of run_figures(), one vector a figure of the table (a figure the
// configuration lacks is not read and may be empty). Throws std::invalid_argument when `values`
// has not one vector a figure.
summary_row summarize_configuration(const configuration& config,
                                    const std::vector<std::vector<double>>& values,
                                    const interval_options& options);
// Runs sorted by configuration and replication; one row a configuration, in the same order.
std::vector<summary_row> summarize(const std::vector<run_row>& runs,
                                   const interval_options& options = {});

// ---- Files --------------------------------------------------------------------------------------

std::string vehicles_csv(const std::vector<run_row>& runs);
std::string runs_csv(const std::vector<run_row>& runs);
// The same files a run at a time: the header row, then each run's rows in turn.
std::string vehicles_csv_header();
std::string vehicles_csv_rows(const run_row& run);
std::string runs_csv_header();
std::string runs_csv_rows(const run_row& run);
// events.csv, written a replication at a time: its header line, then each run's rows in turn.
std::string events_csv_header();
std::string events_csv_rows(const run_row& run);
// One row a configuration: each figure's mean and interval.
std::string summary_csv(const std::vector<summary_row>& rows);
// One row a configuration and figure: what the figure's runs say, and whether t is trusted.
std::string intervals_csv(const std::vector<summary_row>& rows);
// The key figures only, aligned for a terminal, and where the rest are.
std::string summary_table(const std::vector<summary_row>& rows);
// Reads runs.csv, vehicles.csv and events.csv of a directory; throws std::runtime_error naming
// the file, and for a value that --batch cannot have written, its line and column.
std::vector<run_row> read_results(const std::string& dir);

// The same, a run at a time, as --batch writes them: runs.csv in the outputs' order of
// configurations and replications, vehicles.csv with each run's vehicles together in that order;
// anything else is refused as read_results refuses it, when it is reached. With the
// experiment's seed, each run's seed must be the one replication_seed derives for its index.
class results_reader {
  public:
    explicit results_reader(const std::string& dir,
                            std::optional<std::uint32_t> experiment_seed = std::nullopt);
    ~results_reader();
    results_reader(const results_reader&) = delete;
    results_reader& operator=(const results_reader&) = delete;
    // The next run with its vehicles, checked; false after the last.
    bool next(run_row& run);

  private:
    struct files;
    std::unique_ptr<files> files_;
};

// The bytes of an input: a regular file only (a directory, FIFO or device is refused, never
// waited on) of at most `limit` bytes. Throws std::runtime_error naming the file.
std::string read_input(const std::string& path, std::size_t limit);
// At most 40 characters of a field, for a message, with "..." when there is more.
std::string quoted_field(const std::string& field);

// The chart: the mean waiting of each configuration with its interval, drawn on the station's
// 800 x 600 screen (on the headless machine) and written as a PNG. False when it cannot be written.
bool write_chart(const std::vector<summary_row>& rows, const std::string& png_path);

// ---- Report files -------------------------------------------------------------------------------

// One record of report.dat: three little-endian 16-bit words.
struct report_record {
    std::int16_t kind, litres, waiting;
};
// The whole records of a report file's bytes; a shorter tail is left out.
std::vector<report_record> report_records(const std::string& bytes);
// A kind of vehicle as the reports name it: "Bike", "Car", "Jeep", and "?" for any other number.
const char* kind_name(int kind);

// ---- CSV ----------------------------------------------------------------------------------------

// RFC 4180: fields separated by commas, records ended by CRLF, a field with a comma, a quote or
// a line break quoted with its quotes doubled.
void csv_field(std::string& line, const std::string& field);
// Such a text read back a record at a time: from a file, a regular file of at most `limit` bytes
// (as read_input takes it), or from a text in memory, which must outlive the reader. A record
// ends at CRLF, LF or CR outside quotes; a text's last record needs no line end.
class csv_reader {
  public:
    // Throws std::runtime_error naming the file.
    csv_reader(const std::string& path, std::size_t limit);
    explicit csv_reader(std::string_view text);
    ~csv_reader();
    csv_reader(csv_reader&&) noexcept;
    csv_reader& operator=(csv_reader&&) noexcept;
    // The next record's fields; false at the end. Throws std::runtime_error when a file cannot
    // be read.
    bool next(std::vector<std::string>& fields);
    // The line (1, 2, ...) that the record read last began on.
    std::size_t line() const { return line_; }

    // A record whose fields hold more than `bytes` bytes in all (its commas, quotes and line
    // end aside), or of more than `fields` fields, is read no further, so that what a reader
    // holds of one stays bounded: next() throws beyond_limits. 0: no limit.
    void limit(std::size_t bytes, std::size_t fields) {
        max_bytes_ = bytes;
        max_fields_ = fields;
    }
    struct beyond_limits : std::runtime_error {
        beyond_limits(std::size_t line_in, std::size_t field_in, bool too_many_in)
            : std::runtime_error("a record beyond the reader's limits"), line(line_in),
              field(field_in), too_many(too_many_in) {}
        std::size_t line;  // the record's first
        std::size_t field; // where it passed them: 0, 1, ...
        bool too_many;     // more fields than the limit; else more bytes
    };

  private:
    int get();
    int peek();
    struct input;
    std::unique_ptr<input> input_; // a file's, or none
    std::string_view text_;        // what is read: the text, or the part of the file read
    std::size_t at_ = 0;
    std::size_t line_ = 1, next_line_ = 1;
    std::size_t max_bytes_ = 0, max_fields_ = 0;
};
// A configuration's five fields, in the order of the columns pumps, hour, capacity, start and
// passrate that begin every file's rows.
void config_fields(std::string& line, const configuration& c);
// A number with `decimals` digits after a '.', whatever the locale.
std::string fixed(double value, int decimals);

} // namespace experiments
