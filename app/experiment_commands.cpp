// The experiments' subcommands: their options as CLI11 reads them, each value held to what the
// option wants (app/option_checks.h), and the call of the experiment.
#include "app/experiment_commands.h"

#include "app/option_checks.h"
#include "experiments/precision.h"

namespace app {

namespace {

// A time of day, as --clock takes it.
const value_check time_of_day{"HH:MM:SS", [](const std::string& text) {
                                  // The parsed seconds are thrown away here, as the check asks
                                  // just whether the text reads. batch() parses the kept text
                                  // again to get the number.
                                  int seconds = 0;
                                  return experiments::clock_from_text(text, seconds);
                              }};

// A tank's capacity in litres.
const value_check capacity{"litres from 100 to 800 in steps of 50", [](const std::string& text) {
                               // The range check comes first, so std::stoi sees nothing but digits
                               // with a value of at most 800 and cannot throw. 150 passes; 125 is
                               // in range but leaves 25 over and is refused.
                               return whole_number(100, 800).accepts(text) &&
                                      std::stoi(text) % 50 == 0;
                           }};

// Where in the clock's second the replications start, as --phase takes it.
const value_check phase{"random or seconds from 0 to 0.999999", [](const std::string& text) {
                            std::optional<int> microseconds;
                            return phase_from_text(text, microseconds);
                        }};

// A part of an experiment, as --shard takes it.
const value_check shard{"I/N with 1 <= I <= N", [](const std::string& text) {
                            // Both numbers are scratch for the check. batch() reads them again
                            // from shard_ into the options.
                            int index = 0, count = 0;
                            return shard_from_text(text, index, count);
                        }};

// A precision target, as --precision takes it.
const value_check precision_target{
    "FIGURE=HALF_WIDTH or FIGURE=N%, a figure of runs.csv and a number above 0",
    [](const std::string& text) {
        experiments::precision_target target;
        return experiments::precision_target_from_text(text, target);
    }};

// The option NAME of COMMAND, each of whose values CHECK holds to what it wants.
template <class T>
CLI::Option* add_checked(CLI::App* command, const std::string& name, T& value,
                         const std::string& help, value_check check) {
    // CLI11 keeps a reference to VALUE and writes to it during the parse, so VALUE must outlive
    // this call. The check sees the text as given, before it is converted to T, and for a list it
    // sees one element at a time.
    return command->add_option(name, value, help)->check(checked(name, std::move(check)));
}

// --ci and --resamples, the same for a batch and a merge.
void add_interval_options(CLI::App* command, experiments::interval_options& intervals) {
    // INTERVALS is captured by reference and written when CLI11 runs the callback in the parse, so
    // it has to be a member of the command object and not a local.
    command
        ->add_option_function<std::string>(
            "--ci",
            [&intervals](const std::string& method) {
                // CLI11 validates before it calls this, so a method other than "bootstrap" can
                // just be "t" here.
                intervals.method = method == "bootstrap" ? experiments::interval_method::bootstrap
                                                         : experiments::interval_method::t;
            },
            "the summary's 95 % intervals: t (Student's t) or bootstrap (BCa, from --resamples "
            "resamples of the runs, seeded from the experiment's seed)")
        ->check(checked("--ci", one_of({"t", "bootstrap"})))
        ->type_name("METHOD")
        ->default_str("t");
    // The value is held to its range even when --ci is t and no resampling is asked for.
    add_checked(command, "--resamples", intervals.resamples,
                "resamples of each bootstrap interval (--ci bootstrap), 1 to 1000000",
                whole_number(1, 1000000))
        ->type_name("B")
        ->capture_default_str();
}

} // namespace

// Sets up the three subcommands, binds their options to the members of this object and last fills
// the table that find() searches. CLI11 owns the App objects behind the pointers kept here, so the
// program's CLI::App must outlive this object. The parse itself happens later, and run() reads
// what it left.
experiment_commands::experiment_commands(CLI::App& program) {
    batch_ = program.add_subcommand(
        "batch", "Runs many seeded replications of the station on the headless machine, "
                 "for every combination of the options, and writes vehicles.csv, runs.csv, "
                 "events.csv, summary.csv, intervals.csv, differences.csv, comparisons.csv, "
                 "effects.csv, summary.png, "
                 "waiting.png and queue.png (each picture also as .svg and .pdf), and "
                 "experiment.json, what made them.");
    summarize_ = program.add_subcommand(
        "summarize", "Merges the vehicles.csv, runs.csv and events.csv of the shards of one "
                     "experiment and "
                     "writes all the files as one run of the whole experiment would have; "
                     "each directory's experiment.json must show the same experiment, and "
                     "together they must hold all of it, unless --partial.");
    export_ = program.add_subcommand(
        "export", "Prints the records of a report file as CSV: serial number, kind, litres, "
                  "waiting seconds.");

    // A reference to the member, so the --events callback that captures it stays valid after the
    // constructor returns.
    experiments::batch_options& b = batch_options_;
    // The delimiter splits "1,2" into two values before the check, which is why one_of lists
    // single numbers. default_str is text for the help alone: it does not set b.pumps, so it has
    // to agree with the value the options start with.
    add_checked(batch_, "--pumps", b.pumps, "pumps: 1, 2 or 1,2", one_of({"1", "2"}))
        ->delimiter(',')
        ->type_name("LIST")
        ->default_str("1");
    // The names are kept as text in hours_, since the options hold hour_type values. batch()
    // translates them after the parse.
    add_checked(batch_, "--hours", hours_,
                "kinds of hour: peak, moderate, offpeak (comma-separated)",
                one_of({"peak", "moderate", "offpeak"}))
        ->delimiter(',')
        ->type_name("LIST")
        ->default_str("peak");
    add_checked(batch_, "--capacity", b.capacities,
                "tank capacities in litres, 100 to 800 in steps of 50", capacity)
        ->delimiter(',')
        ->type_name("LIST")
        ->default_str("100");
    // Kept as text in clocks_ for the same reason as the hours: batch() turns each time into
    // seconds.
    add_checked(batch_, "--clock", clocks_,
                "times of day the replications start at, HH:MM:SS (comma-separated)", time_of_day)
        ->delimiter(',')
        ->type_name("LIST")
        ->default_str("10:00:00");
    // capture_default_str puts the present value of phase_ in the help, so the text follows the
    // member's initial value, "random".
    add_checked(batch_, "--phase", phase_,
                "where within the clock's second each replication starts: random (drawn for "
                "each replication from a stream of its own, the same in every configuration) or "
                "a fixed number of seconds, 0 to 0.999999 (0: on the second)",
                phase)
        ->type_name("PHASE")
        ->capture_default_str();
    // Each replication's draws are a block of the generator's one cycle of its own.
    add_checked(batch_, "--runs", b.runs, "replications of each configuration",
                whole_number(1, experiments::max_replications))
        ->type_name("N")
        ->capture_default_str();
    // The upper limit is the largest 32-bit unsigned number, 2^32 - 1.
    add_checked(batch_, "--seed", b.seed,
                "the experiment's seed, from which each replication's is derived",
                whole_number(0, 4294967295))
        ->type_name("S")
        ->capture_default_str();
    add_checked(batch_, "--passrate", b.passrates,
                "passes of the simulation loop a second of station time, 1 to 10000, "
                "comma-separated (the window's rate is 120)",
                whole_number(1, 10000))
        ->delimiter(',')
        ->type_name("LIST")
        ->default_str("120");
    add_checked(batch_, "--jobs", b.jobs, "worker processes (default: the cores available)",
                whole_number(1, 4096))
        ->type_name("J");
    add_checked(batch_, "--time-limit", b.time_limit,
                "seconds a replication may take; one that takes longer fails the batch",
                whole_number(1, 1000000))
        ->type_name("SECONDS")
        ->capture_default_str();
    // The check leaves "none" and "all", so whatever is not "all" means that no events.csv is
    // written. Without the option the callback does not run and write_events keeps its initial
    // value.
    batch_
        ->add_option_function<std::string>(
            "--events", [&b](const std::string& which) { b.write_events = which == "all"; },
            "all: write events.csv, every event of every run; none: write no events.csv (the "
            "runs' queue figures and queue.png are made all the same)")
        ->check(checked("--events", one_of({"none", "all"})))
        ->type_name("WHICH")
        ->default_str("all");
    batch_->add_option("--out", b.out, "output directory (default: a new fuelsim-batch-DATE-TIME)")
        ->type_name("DIR");
    batch_->add_flag("--draw", b.draw,
                     "draw each replication's run on its screen as the window does (slower; the "
                     "files are the same)");
    // shard_ has no default and stays empty when the option is not given, which is how batch()
    // knows that there is no shard to read.
    add_checked(batch_, "--shard", shard_, "run only the I-th of N parts of the experiment", shard)
        ->type_name("I/N");
    // The option itself is kept because its value cannot show whether it was given: 0 is both a
    // valid index and the initial value of print_index_. batch() asks its count() instead. Indices
    // start at 0, so the highest is one below the most replications.
    print_script_ = add_checked(batch_, "--print-script", print_index_,
                                "print the session of the replication with this index (from 0) "
                                "of the first configuration, as a --script file, and run nothing",
                                whole_number(0, experiments::max_replications - 1))
                        ->type_name("I");
    // Shared by batch and summarize, so that both describe the same KEY=VALUE form.
    const char* const baseline_help =
        "the configuration the others are compared with in differences.csv and comparisons.csv "
        "(which without it compares every pair): KEY=VALUE,... of "
        "pumps, hour, capacity, start and passrate, e.g. pumps=2,capacity=200, a key left out "
        "as in the first configuration (default: the first configuration)";
    batch_->add_option("--baseline", b.baseline, baseline_help)->type_name("CONFIG");
    add_interval_options(batch_, b.intervals);
    add_checked(batch_, "--precision", b.precision,
                "FIGURE=HALF_WIDTH or FIGURE=N%, comma-separated or repeated: run replications "
                "in stages, from --runs up to --max-runs, until the 95 % interval of each "
                "figure's mean reaches no further than HALF_WIDTH (or N per cent of the mean) "
                "either side of it in every configuration",
                precision_target)
        ->delimiter(',')
        ->type_name("TARGET");
    // No default string is captured, since the default depends on --runs; the help text tells it
    // in words.
    add_checked(batch_, "--max-runs", b.max_runs,
                "the most replications of each configuration --precision may run (default 1000, "
                "or --runs when more)",
                whole_number(1, experiments::max_replications))
        ->type_name("N");

    // With required(), CLI11 fails the parse when no directory is given. The sentence for that
    // case stands in the table below.
    summarize_->add_option("DIR", summarize_options_.dirs, "the shards' output directories")
        ->required();
    summarize_
        ->add_option("--out", summarize_options_.out,
                     "output directory (default: a new fuelsim-summary-DATE-TIME)")
        ->type_name("DIR");
    summarize_->add_option("--baseline", summarize_options_.baseline, baseline_help)
        ->type_name("CONFIG");
    add_interval_options(summarize_, summarize_options_.intervals);
    // Takes the same form as batch's option and has the same check, but fills the options of
    // summarize.
    add_checked(summarize_, "--precision", summarize_options_.precision,
                "judge the merged results by these targets, as batch's --precision takes them, "
                "and say how many runs each configuration needs (default: the experiment's own)",
                precision_target)
        ->delimiter(',')
        ->type_name("TARGET");
    summarize_->add_flag("--partial", summarize_options_.partial,
                         "merge what there is: shards or replications missing, unfinished "
                         "directories, directories without experiment.json");

    // Not required: without a FILE the member's initial value, report.dat, is used, so export has
    // no message for a missing argument in the table.
    export_->add_option("FILE", export_file_, "the report file")->capture_default_str();

    // Filled once, after the subcommands exist, and not changed again. find() hands out pointers
    // into this vector, and adding to it later could leave them dangling.
    commands_ = {
        {batch_, "--batch", "run an experiment, keep its results", nullptr},
        {summarize_, "--summarize", "merge the shards of an experiment",
         "summarize needs at least one results directory"},
        {export_, "--export", "print report.dat's records as CSV", nullptr},
    };
}

// Both spellings lead to the same entry: "batch" matches the App's own name and "--batch" the
// older one.
const experiment_commands::command* experiment_commands::find(const std::string& name) const {
    // The loop variable must be a reference, as its address is returned; a copy would be gone when
    // the loop ends.
    for (const command& c : commands_)
        if (name == c.app->get_name() || name == c.older_name) return &c;
    return nullptr;
}

// Call it after the program's command line has been parsed, since parsed() tells which subcommand
// was met there. The parsed options are copied and not changed.
std::optional<int> experiment_commands::run(const std::vector<std::string>& command_line) const {
    if (batch_->parsed()) return batch(command_line);
    if (summarize_->parsed()) {
        // A copy, because this method is const and the version and the command line are added
        // here; they come from the build and the caller, not from an option.
        experiments::summarize_options options = summarize_options_;
        options.version = FUELSIM_VERSION;
        options.command_line = command_line;
        return experiments::summarize_results(std::move(options));
    }
    if (export_->parsed()) return experiments::export_report(export_file_);
    return std::nullopt;
}

// Finishes what the parse left as text: copies the bound options, then turns clock times, phase,
// shard and hour names into the values run_batch() takes.
int experiment_commands::batch(const std::vector<std::string>& command_line) const {
    experiments::batch_options options = batch_options_;
    options.version = FUELSIM_VERSION;
    options.command_line = command_line;
    // The checks of the options have passed: these read.
    options.starts.clear();
    // The list was emptied first, so the result holds just the times in clocks_, in the order
    // given. Without --clock that is the one initial entry, 10:00:00.
    for (const std::string& text : clocks_) {
        int seconds = 0;
        experiments::clock_from_text(text, seconds);
        options.starts.push_back(seconds);
    }
    // "random" leaves fixed_phase_us empty, while "0.25" sets it to 250000.
    phase_from_text(phase_, options.fixed_phase_us);
    // "2/4" gives index 2 and count 4, still counted from 1. Without --shard both keep the values
    // they have in batch_options.
    if (!shard_.empty()) shard_from_text(shard_, options.shard_index, options.shard_count);
    options.hours.clear();
    for (const std::string& name : hours_) {
        // An initial value for hour_from_name to overwrite, so that the variable is never read
        // unset.
        hour_type hour = peak_hour;
        experiments::hour_from_name(name, hour); // CLI11 has checked the name
        options.hours.push_back(hour);
    }
    // Tests that the option was given, not its value, so that --print-script 0 is honoured.
    if (print_script_->count() > 0) options.print_script = print_index_;
    return experiments::run_batch(std::move(options));
}

} // namespace app
