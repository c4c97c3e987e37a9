// Precision on demand: the targets, the stages' rule, the judgment of a summary, and a batch run
// stage by stage to its targets.
#include "experiments/precision.h"

#include "experiments/chart_style.h"
#include "experiments/pooled.h"
#include "experiments/records.h"
#include "experiments/run_figures.h"
#include "platform/machine/host_file.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace experiments {

// ---- Targets ------------------------------------------------------------------------------------

bool precision_target_from_text(const std::string& text, precision_target& target) {
    // The text is split at the first equals sign. A text without one, or with nothing before it,
    // is refused.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    std::string number = text.substr(equals + 1);
    // A trailing percent sign makes the half-width relative to the figure's mean and is taken off
    // before the number is read, so "5%" leaves "5" with relative set.
    const bool relative = !number.empty() && number.back() == '%';
    if (relative) number.pop_back();
    // Only digits and one point get through. from_chars alone would also take a minus sign, an
    // exponent, "inf" or "nan".
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(number.begin(), number.end(), '.') > 1 || number == ".")
        return false;
    const std::string name = text.substr(0, equals);
    bool known = false;
    // The name must be one of run_figures(), because run_to_precision later turns it into an index
    // into that table.
    for (const run_figure& f : run_figures()) known = known || name == f.name;
    if (!known) return false;
    // from_chars reads a point as the decimal point whatever the locale.
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole text must have been consumed. Zero is refused here too, since no interval of
    // varying runs could be that narrow.
    if (error != std::errc() || end != number.data() + number.size() || !(value > 0) ||
        !std::isfinite(value))
        return false;
    // The target is written only once everything has been checked, so a false return leaves the
    // caller's value as it was.
    target.figure = name;
    target.half_width = value;
    target.relative = relative;
    return true;
}

std::string precision_target_text(const precision_target& target) {
    char number[64];
    // Fifteen significant digits are as many as a double holds faithfully, so a half-width typed
    // as 0.1 comes back as 0.1 without a tail of rounding digits.
    std::snprintf(number, sizeof number, "%.15g", target.half_width);
    std::string text = target.figure + "=" + number;
    if (target.relative) text += "%";
    return text;
}

std::vector<precision_target> precision_targets(const std::vector<std::string>& texts,
                                                const std::vector<configuration>& configs) {
    std::vector<precision_target> targets;
    for (const std::string& text : texts) {
        precision_target t;
        if (!precision_target_from_text(text, t))
            throw std::invalid_argument("--precision wants FIGURE=HALF_WIDTH or FIGURE=N%, a "
                                        "figure of runs.csv and a number above 0, not '" +
                                        text + "'");
        // Two targets for one figure would leave it open which half-width counts, so a repeated
        // name is an error even when both numbers agree.
        for (const auto& other : targets)
            if (other.figure == t.figure)
                throw std::invalid_argument("--precision names " + t.figure + " twice");
        const run_figure& f = run_figure_named(t.figure);
        // One configuration with the figure is enough. Those that lack it get a check with n of 0
        // in judge, which the report's readers pass over.
        if (std::none_of(configs.begin(), configs.end(),
                         [&](const configuration& c) { return f.applies(c); }))
            throw std::invalid_argument("--precision: no configuration has " + t.figure);
        targets.push_back(t);
    }
    return targets;
}

// ---- The rule -----------------------------------------------------------------------------------

namespace {

// The largest value of a std::uint32_t, held as a double so that a count can be clamped before it
// is converted.
constexpr double most_runs = 4294967295.0;

// Rounds a number of runs up and clamps it first, because converting a double outside the
// integer's range is undefined behaviour. A tiny half-width can ask for far more runs than 32 bits
// hold.
std::uint32_t capped(double runs) {
    return static_cast<std::uint32_t>(std::clamp(std::ceil(runs), 0.0, most_runs));
}

} // namespace

// Compares one estimate with its target and estimates the runs that would meet it. The result has
// n of 0 when the estimate has no runs, and callers take that as "does not apply".
target_check check_target(const precision_target& target, const figure_estimate& estimate) {
    target_check c;
    c.n = estimate.n;
    c.has_interval = estimate.has_interval;
    // A relative target is a share of the size of the mean: 5 % of a mean of 120 wants a
    // half-width of 6. With a mean of 0 it wants 0, which cannot be met.
    c.wanted =
        target.relative ? target.half_width / 100 * std::fabs(estimate.mean) : target.half_width;
    // Half the interval's whole length, so an interval that is not symmetric about the mean is
    // judged by the average of its two sides.
    if (c.has_interval) c.half_width = (estimate.high - estimate.low) / 2;
    // Runs that all gave one value have an interval of no width, which would meet any target by
    // accident. They count as not yet informative.
    const bool varies = estimate.n >= 2 && estimate.sd > 0;
    c.met = c.has_interval && varies && c.wanted > 0 && c.half_width <= c.wanted;
    const auto n = static_cast<std::uint32_t>(std::max(estimate.n, 1));
    // Without a spread or a positive half-width the formula below has nothing to work with, so the
    // guess is to double: 10 runs ask for 20.
    if (!varies || !(c.wanted > 0)) {
        c.runs_needed = capped(2.0 * n);
    } else {
        // Solves t * sd / sqrt(n) = wanted for n, with t taken at the present number of runs. With
        // 10 runs, sd 12 and wanted 6, t is about 2.262, root about 4.524 and its square about
        // 20.5, so 21 runs. The branch guarantees n >= 2, hence at least one degree of freedom.
        const boost::math::students_t t_dist(static_cast<double>(estimate.n - 1));
        const double t = boost::math::quantile(boost::math::complement(t_dist, 0.025));
        const double root = t * estimate.sd / c.wanted;
        c.runs_needed = capped(root * root);
    }
    // A met target needs no fewer than the runs it has, and one not met needs at least one more.
    // The second matters when the interval is wider than the t formula assumes, as one made by
    // another method can be.
    c.runs_needed = std::max(c.runs_needed, c.met ? n : capped(n + 1.0));
    return c;
}

// Picks the runs of the next stage. From 25 runs, a need of 21 gives 28 (25 plus a tenth rounded
// up), a need of 40 gives 40, and a need of 200 gives 50. While n is below max_runs the result is
// above n, so the stages keep growing.
std::uint32_t next_stage(std::uint32_t n, std::uint32_t needed, std::uint32_t max_runs) {
    const double least = n + std::max(1.0, std::ceil(n / 10.0));
    const double most = 2.0 * n;
    // The inner max matters for n = 0, where twice n lies below the least step and std::clamp must
    // not be given crossed bounds.
    const double next = std::clamp(static_cast<double>(needed), least, std::max(least, most));
    // The limit is applied last, so it may cut the step below the least one.
    return static_cast<std::uint32_t>(std::min(next, static_cast<double>(max_runs)));
}

// precision_json writes this text out beside the results, so it has to change together with
// check_target and next_stage.
const char* const precision_rule =
    "from n runs of every configuration, every configuration to the most runs any target not "
    "met needs, ceil((t(0.975, n-1) * sd / half_width)^2) (2 n when sd or half_width is 0), at "
    "least n + max(1, ceil(n/10)) and at most 2 n, never past max_runs; a target is met when "
    "the 95 % interval's half-width is at most its half_width and the runs are not all of one "
    "value";

// ---- The judgment -------------------------------------------------------------------------------

bool precision_report::met() const {
    // Checks with n of 0 belong to figures a configuration lacks and do not count against it. A
    // report without rows is therefore met.
    for (const row& r : rows)
        for (const target_check& c : r.checks)
            if (c.n > 0 && !c.met) return false;
    return true;
}

// The largest need of the rows, since all configurations are taken to the same number of runs; 0
// without rows.
std::uint32_t precision_report::runs_needed() const {
    std::uint32_t most = 0;
    for (const row& r : rows) most = std::max(most, r.runs_needed);
    return most;
}

// Checks every summary row against every target. It fills in targets and rows only; the stages,
// the run limit and whether the results are merged are left to the caller.
precision_report judge(const std::vector<precision_target>& targets,
                       const std::vector<summary_row>& summary) {
    precision_report report;
    report.targets = targets;
    for (const summary_row& s : summary) {
        precision_report::row r;
        r.config = s.config;
        r.runs = s.replications;
        // The need starts at the runs already made, so a row without any of the figures asks for
        // no more. A negative count becomes 0 before the conversion to unsigned.
        r.runs_needed = static_cast<std::uint32_t>(std::max(s.replications, 0));
        for (const precision_target& t : targets) {
            const figure_estimate* e = s.find(t.figure);
            // A check is added even when the figure is absent, because checks[k] is matched to
            // targets[k] by position everywhere else.
            r.checks.push_back(e != nullptr ? check_target(t, *e) : target_check{});
            if (e != nullptr) r.runs_needed = std::max(r.runs_needed, r.checks.back().runs_needed);
        }
        report.rows.push_back(std::move(r));
    }
    return report;
}

namespace {

// A number with `digits` significant digits (%g).
std::string significant(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}
// A number as experiment.json keeps one that is not whole: as text, six significant digits.
std::string number_text(double value) {
    return significant(value, 6);
}
// A half-width as the summary prints it: four significant digits.
std::string width_text(double value) {
    return significant(value, 4);
}

} // namespace

// Turns a report into JSON. Half-widths go out as text through number_text, and counts are widened
// to 64 signed bits.
json precision_json(const precision_report& report) {
    json targets = json::array();
    for (const auto& t : report.targets) {
        json v = json::object();
        v["figure"] = t.figure;
        v["half_width"] = number_text(t.half_width);
        v["relative"] = t.relative;
        v["text"] = precision_target_text(t);
        targets.push_back(v);
    }
    json out = json::object();
    out["targets"] = targets;
    out["rule"] = precision_rule;
    // Null stands for no limit, when max_runs is 0.
    out["max_runs"] = report.max_runs > 0 ? json(std::int64_t{report.max_runs}) : json();
    out["stages"] = report.stages;
    out["met"] = report.met();
    out["runs_needed"] = std::int64_t{report.runs_needed()};
    json configs = json::array();
    for (const auto& r : report.rows) {
        json v = configuration_json(r.config);
        v["runs"] = r.runs;
        v["runs_needed"] = std::int64_t{r.runs_needed};
        // Subtracted in 64 signed bits, as runs_needed is unsigned and runs is not. In a report
        // from judge the result is not negative, because the need starts at the runs made.
        v["more_runs"] = std::int64_t{r.runs_needed} - r.runs;
        json figures = json::array();
        for (std::size_t k = 0; k < r.checks.size(); ++k) {
            const target_check& c = r.checks[k];
            // Skipped figures leave no gap in the array, so a position in it need not be the
            // target's. Each entry carries its figure's name for that reason.
            if (c.n == 0) continue;
            json f = json::object();
            f["figure"] = report.targets[k].figure;
            // Null rather than 0 when there is no interval, since 0 would read as a perfectly
            // narrow one.
            f["half_width"] = c.has_interval ? json(number_text(c.half_width)) : json();
            f["wanted"] = number_text(c.wanted);
            f["met"] = c.met;
            f["runs_needed"] = std::int64_t{c.runs_needed};
            figures.push_back(f);
        }
        v["figures"] = figures;
        configs.push_back(v);
    }
    out["configurations"] = configs;
    return out;
}

namespace {

std::string targets_text(const std::vector<precision_target>& targets) {
    std::string text;
    for (std::size_t k = 0; k < targets.size(); ++k)
        text += (k == 0 ? "" : ", ") + targets[k].figure + " within +-" +
                width_text(targets[k].half_width) + (targets[k].relative ? " %" : "");
    return text;
}

std::string runs_words(std::uint32_t n) {
    return std::to_string(n) + (n == 1 ? " run" : " runs");
}

} // namespace

std::string precision_text(const precision_report& report) {
    std::vector<configuration> configs;
    for (const auto& r : report.rows) configs.push_back(r.config);
    labelling l = configs.empty() ? labelling{} : varying(configs);
    // When none of these label parts is switched on, the pumps are shown, so that the lines still
    // have something to name their configuration by.
    if (!(l.pumps || l.hour || l.capacity || l.start || l.passrate)) l.pumps = true;
    std::string out =
        "Precision (the 95 % intervals' half-widths): " + targets_text(report.targets);
    const bool met = report.met();
    // A staged batch reports the runs it reached and the stages it was checked at. Merged results
    // have no stages, so the advice there is how many runs a new batch would need.
    if (!report.merged) {
        const std::uint32_t runs = report.stages.empty() ? 0 : report.stages.back();
        std::string stages;
        for (std::size_t k = 0; k < report.stages.size(); ++k)
            stages += (k == 0 ? "" : ", ") + std::to_string(report.stages[k]);
        out += met ? ": met after " + runs_words(runs)
                   : ": not met after " + runs_words(runs) + " (--max-runs " +
                         std::to_string(report.max_runs) + ")";
        out += " of each configuration (checked at " + stages + ").\n";
    } else {
        out += met ? ": met by these results.\n"
                   : ": not met by these results; " + std::to_string(report.runs_needed()) +
                         " runs of each configuration would meet them (--runs of a new batch).\n";
    }
    for (const auto& r : report.rows) {
        // A configuration that has none of the targets' figures has no line.
        if (std::all_of(r.checks.begin(), r.checks.end(),
                        [](const target_check& c) { return c.n == 0; }))
            continue;
        std::string line = "  " + long_label(r.config, l) + ":";
        for (std::size_t k = 0; k < r.checks.size(); ++k) {
            const target_check& c = r.checks[k];
            if (c.n == 0) continue;
            line +=
                " " + report.targets[k].figure + " " +
                (c.has_interval ? "+-" + width_text(c.half_width) : std::string("no interval")) +
                " (wanted " + width_text(c.wanted) + ") " + (c.met ? "met" : "not met") + ";";
        }
        // Takes off the semicolon after the last figure. At least one was added, because rows
        // without any applicable check were skipped above.
        line.pop_back();
        // Tested first, so that no number of further runs is suggested that a single experiment
        // could not hold.
        if (r.runs_needed > max_replications)
            line += "; more runs needed than one experiment holds (" +
                    std::to_string(max_replications) + ")";
        else if (r.runs_needed > static_cast<std::uint32_t>(r.runs))
            line += "; about " + runs_words(r.runs_needed) + " needed, " +
                    std::to_string(r.runs_needed - static_cast<std::uint32_t>(r.runs)) + " more";
        out += line + "\n";
    }
    return out;
}

// ---- A batch to its targets ---------------------------------------------------------------------

namespace {

// The runs' rows and figures kept in a scratch file until they can go out in the outputs' order.
// Each configuration's records are gathered in memory and written as segments of about 256 KiB,
// so that they are read back in a few large reads and handed on a segment at a time.
class spool {
  public:
    // Creates the scratch file in `dir`. O_EXCL makes an existing file of that name an error, so
    // two batches cannot write into one file.
    spool(const std::string& dir, std::size_t configs)
        : path_((std::filesystem::path(dir) / ".fuelsim-stages").string()), configs_(configs) {
        platform::file_problem problem;
        fd_ = platform::open_regular(path_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, problem, 0600)
                  .release();
        // When a constructor throws, the destructor does not run, so a file that was already there
        // is not deleted by this failure.
        if (fd_ < 0) throw std::runtime_error("cannot write " + path_ + ": " + problem.reason);
    }
    // The file lasts as long as the object and is removed during unwinding as well.
    ~spool() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    // A copy would close the same descriptor and unlink the same path a second time.
    spool(const spool&) = delete;
    spool& operator=(const spool&) = delete;

    // Appends one run's record: the lengths of its texts, its figures as raw doubles, then the
    // texts. Records carry no run index, so a configuration's runs must be added in order, and
    // `figures` must hold stored_figures() values, the number replay reads back.
    void add(std::size_t config, const run_rows& rows, const std::vector<double>& figures) {
        kept& k = configs_[config];
        sizes_type sizes{};
        for (std::size_t i = 0; i < rows.size(); ++i) sizes[i] = rows[i].size();
        k.pending.append(reinterpret_cast<const char*>(sizes.data()), sizeof sizes);
        k.pending.append(reinterpret_cast<const char*>(figures.data()),
                         figures.size() * sizeof(double));
        for (const auto& r : rows) k.pending += r;
        ++k.pending_runs;
        // Tested after a whole record is in, so a segment ends on a run's boundary and can be
        // slightly larger than segment_bytes.
        if (k.pending.size() >= segment_bytes) flush(k);
    }

    // The first `runs` runs of each configuration, in turn, to `take`, a segment at a time.
    void replay(const std::vector<configuration>& configs, std::uint32_t runs,
                const staged_sinks& sinks) {
        const std::size_t figure_count = stored_figures();
        for (std::size_t c = 0; c < configs.size(); ++c) {
            kept& k = configs_[c];
            // The index of the next run to hand on, counted across the configuration's segments
            // and its pending records.
            std::uint32_t next = 0;
            // Unpacks up to `count` records and passes them on in one call, with the runs' texts
            // joined per output. It stops at `runs`: with 20 wanted and two segments of 12, the
            // second gives runs 12 to 19 and its last four are dropped.
            auto hand_on = [&](const std::string& bytes, std::uint32_t count) {
                run_rows rows;
                std::vector<std::vector<double>> figures;
                const std::uint32_t first = next;
                std::size_t at = 0;
                for (std::uint32_t i = 0; i < count && next < runs; ++i, ++next) {
                    sizes_type sizes{};
                    // Copied out with memcpy because the texts before a record can have any
                    // length, so the bytes need not be aligned for the integers or doubles.
                    std::memcpy(sizes.data(), bytes.data() + at, sizeof sizes);
                    at += sizeof sizes;
                    figures.emplace_back(figure_count);
                    std::memcpy(figures.back().data(), bytes.data() + at,
                                figure_count * sizeof(double));
                    at += figure_count * sizeof(double);
                    for (std::size_t f = 0; f < rows.size(); ++f) {
                        rows[f].append(bytes, at, sizes[f]);
                        at += sizes[f];
                    }
                }
                if (!figures.empty()) sinks.take(configs[c], first, rows, figures);
            };
            std::string bytes;
            for (const segment& s : k.segments) {
                if (next >= runs) break;
                bytes.resize(s.size);
                const long long got = platform::read_all(fd_, bytes.data(), bytes.size(),
                                                         static_cast<off_t>(s.offset));
                // A short read is as much an error as a failed one, since the lengths inside the
                // records would then point past the data.
                if (got < 0 || static_cast<std::size_t>(got) != bytes.size())
                    throw std::runtime_error("cannot read " + path_);
                hand_on(bytes, s.runs);
            }
            // What was never flushed is newer than every segment, so it comes last and straight
            // from memory.
            if (next < runs) hand_on(k.pending, k.pending_runs);
        }
    }

  private:
    using sizes_type = std::array<std::uint64_t, std::tuple_size_v<run_rows>>;
    static constexpr std::size_t segment_bytes = 256 * 1024;
    struct segment {
        std::size_t offset, size;
        std::uint32_t runs;
    };
    struct kept {
        std::vector<segment> segments;
        std::string pending; // records not yet written
        std::uint32_t pending_runs = 0;
    };
    // Writes a configuration's pending records as one segment at the end of the file. Segments of
    // different configurations interleave there, which is why each keeps its own list of offsets.
    void flush(kept& k) {
        if (!platform::write_all(fd_, k.pending.data(), k.pending.size()))
            throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
        k.segments.push_back({end_, k.pending.size(), k.pending_runs});
        end_ += k.pending.size();
        k.pending.clear();
        k.pending_runs = 0;
    }

    std::string path_;
    int fd_ = -1;
    std::vector<kept> configs_;
    // The bytes written so far, and so the next segment's offset. It matches the file's write
    // position as long as flush is the only writer.
    std::size_t end_ = 0;
};

} // namespace

// Runs the configurations in stages until the targets are met or max_runs is reached. Each
// delivered run goes into the spool and its target figures into `values`; the last run of a stage
// triggers the check, which ends the batch or sets the next stage. The sinks' `take` sees nothing
// until the end, when the spool is replayed configuration by configuration, while `seen` is called
// for each run as it arrives.
batch_result
run_to_precision(const std::vector<configuration>& configs, const batch_options& options,
                 int workers, const std::string& dir,
                 const std::function<job(const configuration& config, std::uint32_t index)>& job_of,
                 const staged_sinks& sinks, precision_report& report) {
    // Bad targets throw here, before the scratch file exists or any run is started.
    const std::vector<precision_target> targets = precision_targets(options.precision, configs);
    const std::size_t count = configs.size();
    const auto max_runs = static_cast<std::uint32_t>(options.max_runs);
    report = {};
    report.targets = targets;
    report.max_runs = max_runs;

    // Every configuration's replication i before any's i + 1.
    job_list jobs;
    // The list reaches to the largest number of runs allowed; a batch that meets its targets
    // earlier leaves the rest of it undone.
    jobs.count = count * max_runs;
    jobs.at = [&](std::size_t k) {
        // With 3 configurations, job 7 is run 2 of configuration 1. Whenever a multiple of `count`
        // runs is delivered, all configurations have equally many.
        return job_of(configs[k % count], static_cast<std::uint32_t>(k / count));
    };

    // The targets' figures of each configuration's runs so far.
    const auto table = run_figures();
    std::vector<std::size_t> figures;
    // The distance from the table's start is the figure's index, which requires run_figure_named
    // to return a reference into that same table.
    for (const auto& t : targets)
        figures.push_back(static_cast<std::size_t>(&run_figure_named(t.figure) - table.data()));
    // Indexed by configuration, then by figure, then by run. It has a place for each figure of the
    // table, but only those of the targets are filled.
    std::vector<std::vector<std::vector<double>>> values(
        count, std::vector<std::vector<double>>(table.size()));
    std::vector<double> run_values(stored_figures()); // run_figures()' first

    spool kept(dir, count);
    std::uint32_t stage = static_cast<std::uint32_t>(options.runs); // the runs it checks at
    std::uint32_t done = 0;                                         // whole stages' runs
    std::size_t delivered = 0;
    const auto started = std::chrono::steady_clock::now();
    // Within a stage, a line every ten seconds: its runs done, their rate and the time left.
    auto last_line = started;
    std::size_t stage_start = 0; // the runs delivered when the stage began
    auto stage_started = started;
    auto progress = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_line < std::chrono::seconds(10)) return;
        last_line = now;
        // Both numbers count from the stage's start: going from 10 to 20 runs of 3 configurations,
        // stage_start is 30 and total is 30.
        const std::size_t done_now = delivered - stage_start, total = count * stage - stage_start;
        const double seconds = std::chrono::duration<double>(now - stage_started).count();
        const double rate = seconds > 0 ? static_cast<double>(done_now) / seconds : 0;
        const long left = rate > 0 ? std::lround(static_cast<double>(total - done_now) / rate) : 0;
        std::fprintf(stderr,
                     "fuelsim: to %u runs of each configuration: %zu/%zu runs done, %.1f "
                     "runs/s, %ld:%02ld left\n",
                     stage, done_now, total, rate, left / 60, left % 60);
        std::fflush(stderr);
    };
    // Judges the runs so far at the end of a stage. True means the batch is over; false means
    // `stage` has been moved on.
    auto check = [&] {
        std::vector<summary_row> summary;
        for (std::size_t c = 0; c < count; ++c)
            summary.push_back(summarize_configuration(configs[c], values[c], options.intervals));
        precision_report now = judge(targets, summary);
        // Only the rows are taken over, so the report keeps its run limit and the list of its
        // stages.
        report.rows = now.rows;
        report.stages.push_back(stage);
        // Set after the summary has been made, so if that throws, `done` still names the last
        // stage that was judged.
        done = stage;
        if (now.met() || stage >= max_runs) return true;
        const std::uint32_t next = next_stage(stage, now.runs_needed(), max_runs);
        // The widest of the targets not met, against what it wants, in the line.
        double worst = 0;
        std::string what;
        for (const auto& r : now.rows)
            for (std::size_t k = 0; k < r.checks.size(); ++k) {
                const target_check& c = r.checks[k];
                // A wanted half-width of 0 counts as infinitely far off. The test for an empty
                // `what` below lets in a figure without an interval, whose ratio is 0.
                const double ratio = c.wanted > 0 ? c.half_width / c.wanted : HUGE_VAL;
                if (c.n > 0 && !c.met && (what.empty() || ratio > worst)) {
                    worst = ratio;
                    what = targets[k].figure + " +-" + width_text(c.half_width) + " (wanted " +
                           width_text(c.wanted) + ")";
                }
            }
        std::fprintf(stderr, "fuelsim: %u runs of each configuration: %s; going on to %u\n", stage,
                     what.c_str(), next);
        std::fflush(stderr);
        stage = next;
        // The rate and time left start afresh, so the time spent on the check does not slow the
        // next stage's figures.
        stage_start = delivered;
        stage_started = last_line = std::chrono::steady_clock::now();
        return false;
    };
    batch_result result;
    try {
        result = run_jobs(jobs, workers, progress_display::none, options.time_limit,
                          [&](run_row& run, const run_rows& rows) {
                              // The configuration is worked out from the count of deliveries,
                              // which holds only if runs arrive in the job list's order.
                              const std::size_t c = delivered % count;
                              stored_values(run, run_values.data());
                              kept.add(c, rows, run_values);
                              sinks.seen(run);
                              // A figure that does not apply to the configuration is left out, so
                              // its list stays empty instead of filling with meaningless values.
                              for (std::size_t f : figures)
                                  if (table[f].applies(run.config))
                                      values[c][f].push_back(run_values[f]);
                              ++delivered;
                              // Reached once per stage, at its last run. Throwing `enough` is how
                              // the batch stops before the job list is used up.
                              if (delivered == count * stage && check()) throw enough{};
                              progress();
                          });
    } catch (...) {
        // What the stages done hold is a whole experiment: it is kept, as a fixed batch's whole
        // runs are.
        try {
            // Only whole stages go out, so all configurations have equally many runs; before the
            // first stage is complete `done` is 0 and nothing does. A failure here is swallowed so
            // that the first exception is the one rethrown.
            kept.replay(configs, done, sinks);
        } catch (...) {
        }
        throw;
    }
    kept.replay(configs, done, sinks);
    // Measured again after the replay, so the time covers the checks and the writing out as well
    // as the runs.
    result.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

} // namespace experiments
