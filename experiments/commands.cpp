// The experiments' commands: a batch, the merging of its shards, a report file as CSV.
#include "experiments/batch.h"
#include "experiments/chart_style.h"
#include "experiments/comparisons.h"
#include "experiments/differences.h"
#include "experiments/effects.h"
#include "experiments/experiments.h"
#include "experiments/figure_store.h"
#include "experiments/pictures.h"
#include "experiments/pooled.h"
#include "experiments/precision.h"
#include "experiments/provenance.h"
#include "experiments/records.h"
#include "experiments/stop_signals.h"
#include "platform/machine/exit_status.h"
#include "platform/machine/host_file.h"
#include "platform/machine/settings.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace experiments {

namespace fs = std::filesystem;
namespace status = platform::exit_status;

namespace {

// ---- Output directory ---------------------------------------------------------------------------

// A results file could not be written: status 3, not 5.
struct write_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command stopped by a signal (stop_signals.h), with what its directory holds then in words.
struct stopped_by_signal : std::runtime_error {
    stopped_by_signal(int sig, const std::string& held) : std::runtime_error(held), signal(sig) {}
    int signal;
};

std::string reason(int error) {
    return error != 0 ? std::string(": ") + std::strerror(error) : std::string();
}

// All of TEXT to FD, or false with errno set.
bool write_fd(int fd, const std::string& text) {
    return platform::write_all(fd, text.data(), text.size());
}

// PATH made for writing (mode 0644 less the umask, never through a link, never on a FIFO or a
// device), or -1 with the reason in WHY, as reason() gives it.
int created_fd(const fs::path& path, platform::creation how, std::string& why,
               bool* taken = nullptr) {
    platform::file_problem problem;
    platform::host_file file = platform::create_for_writing(path.string(), how, problem, 0644);
    if (!file.is_open()) why = ": " + problem.reason;
    if (taken != nullptr) *taken = problem.fault == platform::file_fault::exists;
    return file.release();
}

// The file in an output directory that says a batch or a merge is writing there. It is made
// exclusively, so that of two commands given the same directory one goes on and the other is
// refused; and with a few bytes in it, so that a directory nothing can be written in is found
// before any replication runs. A command killed outright leaves it behind, and its directory
// stays refused until it is removed.
constexpr const char* claim_name = ".fuelsim-writing";

class output_claim {
  public:
    // DIR (made: by this command, a moment ago) claimed for this command; std::invalid_argument
    // when another has it or it holds anything, write_failure when nothing can be written in it.
    output_claim(std::string dir, bool made) : dir_(std::move(dir)), made_(made) {
        const std::string path = (fs::path(dir_) / claim_name).string();
        std::string why;
        bool taken = false;
        int fd = created_fd(path, platform::creation::new_name, why, &taken);
        if (fd < 0) {
            if (taken)
                throw std::invalid_argument("another fuelsim is writing its results in " + dir_ +
                                            " (or was killed: then remove " + path + ")");
            release();
            throw write_failure("cannot write in " + dir_ + why);
        }
        claimed_ = true;
        bool written = write_fd(fd, std::to_string(::getpid()) + "\n");
        int error = errno;
        if (::close(fd) != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written) {
            release();
            throw write_failure("cannot write in " + dir_ + reason(error));
        }
        // Made with the directory or found in it: another command's claim came first after all.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir_, ec)) {
            if (entry.path().filename() == claim_name) continue;
            release();
            throw std::invalid_argument(dir_ + " exists and is not an empty directory; "
                                               "nothing is overwritten");
        }
    }
    ~output_claim() { release(); }
    output_claim(const output_claim&) = delete;
    output_claim& operator=(const output_claim&) = delete;

    // The claim given up after a failure: an experiment.json with no results beside it goes too,
    // and with it a directory this command made.
    void abandon() {
        std::error_code ec;
        if (claimed_) fs::remove(fs::path(dir_) / claim_name, ec);
        claimed_ = false;
        remove_record_if_alone(dir_);
        release();
    }

    // The claim given up, and the directory too when this command made it and left nothing in it.
    void release() {
        std::error_code ec;
        if (claimed_) fs::remove(fs::path(dir_) / claim_name, ec);
        claimed_ = false;
        if (made_ && fs::is_empty(dir_, ec)) fs::remove(dir_, ec);
        made_ = false;
    }

  private:
    std::string dir_;
    bool made_;
    bool claimed_ = false;
};

// DIR for a command's results: made, or found empty, and claimed; nothing is ever overwritten.
std::unique_ptr<output_claim> claim_output_dir(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0777) == 0) return std::make_unique<output_claim>(dir, true);
    int error = errno;
    std::error_code ec;
    if (error == ENOENT) {
        fs::create_directories(dir, ec);
        if (!ec) return std::make_unique<output_claim>(dir, true);
        error = ec.value();
    }
    if (error != EEXIST) throw write_failure("cannot create " + dir + reason(error));
    // A directory that holds a claim alone is told as claimed, below.
    bool empty = fs::is_directory(dir, ec);
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename() != claim_name) empty = false;
    if (!empty || ec)
        throw std::invalid_argument(dir + " exists and is not an empty directory; "
                                          "nothing is overwritten");
    return std::make_unique<output_claim>(dir, false);
}

// A new directory named after the local date and time, with a number added when one of that
// name is there already.
std::string new_output_dir(const char* prefix) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = std::string(prefix) + stamp;
    for (int n = 1;; ++n) {
        std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        if (::mkdir(name.c_str(), 0777) == 0) return name;
        if (errno != EEXIST) throw write_failure("cannot create " + name + reason(errno));
    }
}

// A results file is written under a temporary name beside its own and renamed only when all of
// it is on the disk: a command killed or failed in the middle leaves no cut file under a name
// that is read back.
fs::path part_name(const fs::path& path) {
    std::string name = path.filename().string();
    name.insert(0, 1, '.');
    name += ".part";
    return path.parent_path() / name;
}

void publish(const fs::path& part, const fs::path& path) {
    platform::file_problem problem;
    platform::host_file file = platform::open_regular(part.string(), O_RDONLY, problem);
    bool synced = file.is_open() && ::fsync(file.fd()) == 0;
    int error = file.is_open() ? errno : problem.error;
    file.close();
    if (synced && ::rename(part.c_str(), path.c_str()) == 0) return;
    if (synced) error = errno;
    std::error_code ec;
    fs::remove(part, ec);
    throw write_failure("cannot write " + path.string() + reason(error));
}

void write_text(const fs::path& path, const std::string& text) {
    const fs::path part = part_name(path);
    std::string why;
    int fd = created_fd(part, platform::creation::replace, why);
    if (fd < 0) throw write_failure("cannot write " + path.string() + why);
    bool written = write_fd(fd, text);
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::error_code ec;
        fs::remove(part, ec);
        throw write_failure("cannot write " + path.string() + reason(error));
    }
    publish(part, path);
}

// Standard output written and flushed, or write_failure saying what was not.
void print(const std::string& text, const char* what) {
    errno = 0;
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw write_failure(std::string("cannot write ") + what + " on standard output" +
                            reason(errno));
}

// A picture, drawn into the temporary name it is given, then published.
void write_picture(const std::function<bool(const std::string&)>& draw, const fs::path& path) {
    const fs::path part = part_name(path);
    errno = 0;
    if (!draw(part.string())) {
        int error = errno;
        std::error_code ec;
        fs::remove(part, ec);
        throw write_failure("cannot write " + path.string() + reason(error));
    }
    publish(part, path);
}

// A picture as STEM.png, drawn on the headless machine's screen, and as STEM.svg and STEM.pdf,
// the same drawing in vectors.
void picture(const drawing& d, const fs::path& stem) {
    fs::path png = stem;
    png += ".png";
    write_picture([&](auto& p) { return d.write_png(p); }, png);
    for (const char* kind : {".svg", ".pdf"}) {
        fs::path path = stem;
        path += kind;
        const std::string text = kind == std::string(".svg") ? d.svg() : d.pdf();
        if (text.empty()) throw write_failure("cannot draw " + path.string());
        write_text(path, text);
    }
}

// A results file written a run's rows at a time under its temporary name, published at the end.
// Until then each run's rows are one write, so that after a failure the file can be cut back to
// the last run whose rows are all in every file.
class streamed_file {
  public:
    streamed_file(fs::path path, const std::string& header)
        : path_(std::move(path)), part_(part_name(path_)) {
        std::string why;
        fd_ = created_fd(part_, platform::creation::replace, why);
        if (fd_ < 0) throw write_failure("cannot write " + path_.string() + why);
        append(header);
        mark();
    }
    ~streamed_file() {
        if (fd_ >= 0) ::close(fd_);
        std::error_code ec;
        if (!published_) fs::remove(part_, ec);
    }
    streamed_file(const streamed_file&) = delete;
    streamed_file& operator=(const streamed_file&) = delete;

    void append(const std::string& rows) {
        if (!write_fd(fd_, rows))
            throw write_failure("cannot write " + path_.string() + reason(errno));
        size_ += rows.size();
    }
    // Everything appended so far is whole.
    void mark() { whole_ = size_; }
    // Cut back to the last mark; false when even that cannot be had.
    bool cut_back() { return ::ftruncate(fd_, static_cast<off_t>(whole_)) == 0; }
    void publish() {
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) {
            int error = errno;
            throw write_failure("cannot write " + path_.string() + reason(error));
        }
        experiments::publish(part_, path_);
        published_ = true;
    }

  private:
    fs::path path_, part_;
    int fd_ = -1;
    std::size_t size_ = 0, whole_ = 0;
    bool published_ = false;
};

// The files of the runs, written as the runs come in the outputs' order, and each run's figures
// kept aside in a scratch file for the summary and the comparisons (the runs themselves are not
// kept: the memory taken stays the same however many there are).
class run_files {
  public:
    // Without `events`, no events.csv.
    explicit run_files(const std::string& dir, bool events = true)
        : dir_(dir), figures_(scratch(dir)) {
        const auto kinds = results_files();
        for (std::size_t k = 0; k < kinds.size(); ++k)
            if (events || kinds[k].name != std::string("events.csv")) written_.push_back(k);
        for (std::size_t k : written_)
            files_.push_back(
                std::make_unique<streamed_file>(fs::path(dir) / kinds[k].name, kinds[k].header()));
    }

    // A run and its rows of each results file (rows_of(run)).
    void add(const run_row& run, const run_rows& rows) {
        try {
            figures_.add(run);
        } catch (const std::runtime_error& e) {
            throw write_failure(e.what());
        }
        for (std::size_t k = 0; k < files_.size(); ++k) files_[k]->append(rows[written_[k]]);
        for (auto& file : files_) file->mark();
        ++runs_written_;
        waiting_.add(run);
        queue_.add(run);
    }

    // A batch run in stages takes each run in two parts: as it comes, what the pictures take of
    // it (they add up by configuration, in whatever order the configurations come); and, once
    // the runs can go out in the outputs' order, its rows and its stored figures (pooled.h).
    void see(const run_row& run) {
        waiting_.add(run);
        queue_.add(run);
    }
    // Runs first, first + 1, ... of a configuration: their rows one after another, one vector of
    // figures a run.
    void add_rows(const configuration& config, std::uint32_t first, const run_rows& rows,
                  const std::vector<std::vector<double>>& figures) {
        try {
            for (std::size_t k = 0; k < figures.size(); ++k)
                figures_.add(config, first + static_cast<std::uint32_t>(k), figures[k]);
        } catch (const std::runtime_error& e) {
            throw write_failure(e.what());
        }
        for (std::size_t k = 0; k < files_.size(); ++k) files_[k]->append(rows[written_[k]]);
        for (auto& file : files_) file->mark();
        runs_written_ += figures.size();
    }

    std::size_t runs_written() const { return runs_written_; }
    // The runs the directory holds under their files' own names: all written, once published.
    std::size_t runs_kept() const { return published_ ? runs_written_ : 0; }
    figure_store& figures() { return figures_; }
    const waiting_picture& waiting() const { return waiting_; }
    const queue_picture& queue() const { return queue_; }
    // The files' names, "vehicles.csv, runs.csv".
    std::string names(const char* last_separator = ", ") const {
        const auto kinds = results_files();
        std::string text;
        for (std::size_t k = 0; k < written_.size(); ++k)
            text += (k == 0                     ? ""
                     : k + 1 == written_.size() ? last_separator
                                                : ", ") +
                    std::string(kinds[written_[k]].name);
        return text;
    }
    // All written: the files under their own names.
    void publish() {
        for (auto& file : files_) file->publish();
        published_ = true;
    }
    // After a failure, the whole runs written stay: what the directory holds then, in words.
    std::string keep_whole() {
        const std::string none = "no file was written in " + dir_;
        if (runs_written_ == 0) return none;
        for (auto& file : files_)
            if (!file->cut_back()) return none;
        try {
            publish();
        } catch (const write_failure&) {
            return none;
        }
        return dir_ + " holds " + names(" and ") + " of the first " +
               std::to_string(runs_written_) + (runs_written_ == 1 ? " run" : " runs") + " only";
    }

  private:
    static std::string scratch(const std::string& dir) {
        return (fs::path(dir) / ".fuelsim-figures").string();
    }
    std::string dir_;
    std::vector<std::size_t> written_; // the files written: their places in results_files()
    std::vector<std::unique_ptr<streamed_file>> files_;
    figure_store figures_;
    waiting_picture waiting_;
    queue_picture queue_;
    std::size_t runs_written_ = 0;
    bool published_ = false;
};

// The summary's rows from the figures kept aside, a configuration and a figure at a time: only
// one figure's values over one configuration's runs are in memory at once. A signal noted
// between two figures (a bootstrap of many runs takes long) throws interrupted.
std::vector<summary_row> summarize_figures(figure_store& figures, const waiting_picture& waiting,
                                           const interval_options& intervals) {
    const auto table = run_figures();
    std::vector<summary_row> rows;
    for (std::size_t k = 0; k < figures.configurations().size(); ++k) {
        const configuration& config = figures.configurations()[k];
        // The row as summarize_configuration makes it, its figures one at a time.
        summary_row row = summarize_configuration(
            config, std::vector<std::vector<double>>(table.size()), intervals);
        row.figures.clear();
        for (std::size_t f = 0; f < table.size(); ++f) {
            if (!table[f].applies(config)) continue;
            if (const int sig = stop_signal_noted(); sig != 0) throw interrupted(sig);
            std::vector<std::vector<double>> values(table.size());
            values[f] = figures.values(k, f);
            const summary_row one = summarize_configuration(config, values, intervals);
            row.replications = std::max(row.replications, one.replications);
            row.figures.push_back(*one.find(table[f].name));
        }
        if (const int sig = stop_signal_noted(); sig != 0) throw interrupted(sig);
        add_pooled(
            row, [&](std::size_t stored) { return figures.values(k, stored); },
            waiting.counts(config), intervals);
        rows.push_back(std::move(row));
    }
    return rows;
}

// What is made of the runs once they are all written: summary.csv, intervals.csv,
// differences.csv, comparisons.csv, effects.csv and summary.png beside the files of the runs;
// the summary's rows returned, for the table and what is judged of them. On a failure, or a
// signal noted between two files, what was written stays and the message says where the
// writing stopped.
std::vector<summary_row> write_outputs(const std::string& dir, run_files& runs,
                                       const configuration& baseline, bool baseline_named,
                                       const interval_options& intervals) {
    runs.publish();
    figure_store& figures = runs.figures();
    std::vector<summary_row> rows;
    try {
        rows = summarize_figures(figures, runs.waiting(), intervals);
    } catch (const interrupted& e) {
        throw stopped_by_signal(e.signal, dir + " holds " + runs.names(" and ") + " only");
    }
    const fs::path d(dir);
    const std::pair<const char*, std::function<void()>> files[] = {
        {"summary.csv", [&] { write_text(d / "summary.csv", summary_csv(rows)); }},
        {"intervals.csv", [&] { write_text(d / "intervals.csv", intervals_csv(rows)); }},
        {"differences.csv",
         [&] {
             const auto& configs = figures.configurations();
             // A shard may hold none of the baseline's replications: then nothing pairs.
             const auto base = static_cast<std::size_t>(
                 std::find(configs.begin(), configs.end(), baseline) - configs.begin());
             write_text(d / "differences.csv",
                        differences_csv(
                            configs, baseline,
                            [&](std::size_t config, std::size_t figure, const pair_visitor& visit) {
                                if (base < configs.size())
                                    figures.pairs(config, base, figure, visit);
                            },
                            intervals));
         }},
        {"comparisons.csv",
         [&] {
             // Against the baseline when one is named, else every pair.
             write_text(d / "comparisons.csv",
                        comparisons_csv(figures.configurations(),
                                        baseline_named ? &baseline : nullptr,
                                        [&](std::size_t figure, const replication_visitor& visit) {
                                            figures.across(figure, visit);
                                        }));
             const std::string why =
                 why_no_pairs(figures.configurations(), baseline_named ? &baseline : nullptr);
             if (!why.empty())
                 std::fprintf(stderr, "fuelsim: comparisons.csv has no rows: %s\n", why.c_str());
         }},
        {"effects.csv",
         [&] {
             const auto& configs = figures.configurations();
             write_text(
                 d / "effects.csv",
                 effects_csv(configs, [&](std::size_t figure, const replication_visitor& visit) {
                     figures.across(figure, visit);
                 }));
             const std::string why = why_not_factorial(configs);
             if (!why.empty())
                 std::fprintf(stderr, "fuelsim: effects.csv has no rows: %s\n", why.c_str());
         }},
        {"summary.png", [&] { picture(chart_drawing(rows), d / "summary"); }},
        {"waiting.png", [&] { picture(runs.waiting().draw(), d / "waiting"); }},
        {"queue.png", [&] { picture(runs.queue().draw(), d / "queue"); }},
    };
    // Until the first is written, the files of the runs are all the directory holds, told as a
    // stop while the summary is made tells them.
    std::string written = runs.names();
    bool any_written = false;
    const auto holds = [&] {
        return dir + " holds " + (any_written ? written : runs.names(" and ")) + " only";
    };
    try {
        for (const auto& [name, write] : files) {
            if (const int sig = stop_signal_noted(); sig != 0)
                throw stopped_by_signal(sig, holds());
            write();
            any_written = true;
            written += std::string(", ") + name;
            // A picture comes as PNG, SVG and PDF.
            const std::string stem(name);
            if (stem.ends_with(".png")) {
                const std::string base = stem.substr(0, stem.size() - 4);
                written += ", " + base + ".svg, " + base + ".pdf";
            }
        }
    } catch (const write_failure& e) {
        throw write_failure(std::string(e.what()) + "; " + holds());
    }
    // The directory is complete: experiment.json says so next (experiment_record::finish), and
    // then the table is printed.
    return rows;
}

// The targets judged against the summary: experiment.json's record of them, and the lines for
// below the table, returned; a line on standard error when they are not met.
std::string report_precision(precision_report report, const std::vector<summary_row>& rows,
                             experiment_record& record) {
    const precision_report judged = judge(report.targets, rows);
    report.rows = judged.rows;
    record.set_precision(precision_json(report));
    if (!report.met())
        std::fprintf(stderr, "fuelsim: the precision targets are not met (see the summary)\n");
    return precision_text(report);
}

int fail(const std::string& text, int code) {
    std::fprintf(stderr, "fuelsim: %s\n", text.c_str());
    return code;
}

// Claims the command's output directory: OUT, or a new PREFIXDATE-TIME when OUT is empty (OUT
// then names it). The status to end with, after the message, when it cannot be had.
std::optional<int> claim_results(std::string& out, const char* prefix,
                                 std::unique_ptr<output_claim>& claim) {
    try {
        if (out.empty()) {
            out = new_output_dir(prefix);
            claim = std::make_unique<output_claim>(out, true);
        } else {
            claim = claim_output_dir(out);
        }
    } catch (const write_failure& e) {
        return fail(e.what(), status::script_failed);
    } catch (const std::exception& e) {
        return fail(e.what(), status::usage);
    }
    return std::nullopt;
}

// The command's results all written: the claim given up, the table printed, and where they are
// told (on a terminal, or for a batch's log). A table that cannot be printed (standard output
// full, closed, or a pipe no one reads) is a write that failed, of a directory complete all the
// same.
int finished(std::unique_ptr<output_claim>& claim, const std::string& out, const std::string& table,
             bool logged = false) {
    claim.reset();
    try {
        print(table, "the table");
    } catch (const write_failure& e) {
        // A signal that came while the table waited for a reader ends the wait.
        if (const int sig = stop_signal_noted(); sig != 0) {
            fail("stopped by " + signal_name(sig) +
                     " while the table was printed; the results in " + out + " are complete",
                 status::script_failed);
            return end_as_signalled(sig);
        }
        return fail(std::string(e.what()) + "; the results in " + out + " are complete",
                    status::script_failed);
    }
    if (logged || ::isatty(2) != 0) std::fprintf(stderr, "fuelsim: results in %s\n", out.c_str());
    return status::ok;
}

// A command stopped by a signal, or by a write that failed, after its directory was claimed:
// the runs written whole kept (`kept` of them, which `kept_set` lists; nullptr: all the
// record's), experiment.json saying where it stopped and why, the claim given up (and the
// directory, when the command made it and nothing is kept), and one line on standard error.
// The status: a signal's end (end_as_signalled), or a write failure's, 3.
int stopped(std::optional<run_files>& files, std::unique_ptr<output_claim>& claim,
            experiment_record& record, const std::string& out, const std::string& message, int sig,
            const replication_set* kept_set) {
    const std::size_t kept = files ? files->runs_kept() : 0;
    const std::string name = sig != 0 ? signal_name(sig) : std::string();
    const std::string text = sig != 0 ? "stopped by " + name + "; " + message : message;
    record.stop(out, text, name, kept, kept > 0 ? kept_set : nullptr);
    files.reset();
    claim->abandon();
    fail(text, status::script_failed);
    return sig != 0 ? end_as_signalled(sig) : status::script_failed;
}

// The first count runs of a batch run in stages, written in the outputs' order: each
// configuration's replications 0 to runs - 1 of its last whole stage, one configuration after
// another.
replication_set first_stage_runs(const std::vector<configuration>& configs, std::size_t runs,
                                 std::size_t count) {
    replication_set set;
    for (const configuration& config : configs) {
        if (count == 0) break;
        set.push_back({config, {}});
        for (std::size_t r = 0; r < runs && count > 0; ++r, --count)
            set.back().second.push_back(static_cast<std::uint32_t>(r));
    }
    return set;
}

} // namespace

// ---- A batch ------------------------------------------------------------------------------------

int run_batch(batch_options options) {
    // Writes fail with EFBIG under `ulimit -f`, and are told as any other, instead of ending
    // the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // A signal stops the batch where nothing is lost: the runs written whole are kept.
    const stop_signals_noted signals;
    const int jobs = options.jobs > 0 ? options.jobs : available_cores();
    std::string& out = options.out;
    options.intervals.seed = options.seed;

    // Every combination, in the order of the outputs; its replications in turn, each with the seed
    // of its index, the same in every combination.
    std::vector<configuration> configs;
    for (int p : options.pumps)
        for (hour_type h : options.hours)
            for (int c : options.capacities)
                for (int start : options.starts)
                    for (int passrate : options.passrates)
                        configs.push_back({.pumps = p,
                                           .hour = h,
                                           .capacity = c,
                                           .start = start,
                                           .passrate = passrate});
    // Replication i's start within the clock's second, the same in every configuration.
    const auto phase_of = [seed = options.seed, fixed = options.fixed_phase_us](std::uint32_t i) {
        return fixed ? *fixed : replication_phase(seed, i);
    };
    if (options.print_script) {
        const std::uint32_t index = *options.print_script;
        std::uint32_t seed = replication_seed(options.seed, index);
        try {
            print(session_script(configs.front(), seed, phase_of(index)), "the script");
        } catch (const write_failure& e) {
            return fail(e.what(), status::script_failed);
        }
        return status::ok;
    }
    std::sort(configs.begin(), configs.end());
    configs.erase(std::unique(configs.begin(), configs.end()), configs.end());
    configuration baseline;
    try {
        baseline = baseline_from_text(options.baseline, configs);
    } catch (const std::exception& e) {
        return fail(e.what(), status::usage);
    }
    // Every configuration's replications in turn; a shard takes every N-th of them, so that the
    // long and the short ones spread evenly.
    const auto runs = static_cast<std::size_t>(options.runs);
    const auto first = static_cast<std::size_t>(options.shard_index - 1);
    const auto step = static_cast<std::size_t>(options.shard_count);
    const std::size_t all = configs.size() * runs;
    job_list mine;
    mine.count = all > first ? (all - first + step - 1) / step : 0;
    // Replication `index` of a configuration.
    const auto job_of = [seed = options.seed, drawn = options.draw, phase_of,
                         events = options.write_events](const configuration& config,
                                                        std::uint32_t index) {
        return job{config, index, replication_seed(seed, index), true, drawn, phase_of(index),
                   events, false};
    };
    mine.at = [&](std::size_t k) {
        const std::size_t n = first + k * step;
        return job_of(configs[n / runs], static_cast<std::uint32_t>(n % runs));
    };
    if (mine.count == 0) return fail("this shard has no replication to run", status::usage);
    // With targets, a whole batch runs in stages until they are met; a shard runs its part of
    // --runs, and summarize judges the merge.
    const bool staged = !options.precision.empty() && options.shard_count == 1;
    precision_report precision;
    if (!options.precision.empty()) {
        if (options.max_runs == 0) options.max_runs = std::max(options.runs, 1000);
        try {
            precision.targets = precision_targets(options.precision, configs);
            if (options.max_runs < options.runs)
                throw std::invalid_argument("--max-runs " + std::to_string(options.max_runs) +
                                            " is less than --runs " + std::to_string(options.runs));
        } catch (const std::exception& e) {
            return fail(e.what(), status::usage);
        }
        precision.max_runs = static_cast<std::uint32_t>(options.max_runs);
        precision.merged = !staged;
    } else if (options.max_runs != 0) {
        return fail("--max-runs is the most runs --precision may take: it needs --precision",
                    status::usage);
    }

    std::unique_ptr<output_claim> claim;
    if (auto failed = claim_results(out, "fuelsim-batch-", claim)) return *failed;
    experiment_record record = experiment_record::of_batch(options, mine);
    // A log (standard error not a terminal) is told where the results go, first and last.
    if (::isatty(2) == 0) std::fprintf(stderr, "fuelsim: writing results in %s\n", out.c_str());
    std::optional<run_files> files;
    std::string table;
    try {
        record.write(out);
        files.emplace(out, options.write_events);
        batch_result result;
        const result_sink add = [&](run_row& run, const run_rows& rows) { files->add(run, rows); };
        try {
            if (staged) {
                staged_sinks sinks{[&](const run_row& run) { files->see(run); },
                                   [&](const configuration& config, std::uint32_t first,
                                       const run_rows& rows,
                                       const std::vector<std::vector<double>>& figures) {
                                       files->add_rows(config, first, rows, figures);
                                   }};
                try {
                    result =
                        run_to_precision(configs, options, jobs, out, job_of, sinks, precision);
                } catch (...) {
                    // The whole stages are kept: the record says so.
                    if (!precision.stages.empty()) {
                        record.took(precision.stages.back(), configs);
                        try {
                            record.write(out);
                        } catch (const std::exception&) {
                        }
                    }
                    throw;
                }
                record.took(precision.stages.back(), configs);
            } else {
                result = run_jobs(
                    mine, jobs, ::isatty(2) != 0 ? progress_display::bar : progress_display::lines,
                    options.time_limit, add);
            }
        } catch (const interrupted& e) {
            throw stopped_by_signal(e.signal, files->keep_whole());
        } catch (const std::exception& e) {
            throw write_failure(std::string(e.what()) + "; " + files->keep_whole());
        }
        const std::vector<summary_row> rows =
            write_outputs(out, *files, baseline, !options.baseline.empty(), options.intervals);
        table = summary_table(rows);
        if (!precision.targets.empty()) table += report_precision(precision, rows, record);
        record.finish(out);
        const std::size_t done = staged ? configs.size() * precision.stages.back() : mine.count;
        if (platform::current_settings().batch_times)
            std::fprintf(
                stderr,
                "fuelsim: %zu replications, %d workers: %.3f s wall, %.3f s in "
                "replications, largest worker %ld KiB\n",
                done, static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs), done)),
                result.wall_seconds, result.replication_seconds, result.max_rss_kib);
    } catch (const std::exception& e) {
        const auto* signalled = dynamic_cast<const stopped_by_signal*>(&e);
        const std::size_t runs_kept = files ? files->runs_kept() : std::size_t{0};
        const replication_set kept =
            staged ? first_stage_runs(
                         configs, precision.stages.empty() ? 0 : precision.stages.back(), runs_kept)
                   : first_replications(mine, runs_kept);
        return stopped(files, claim, record, out, e.what(), signalled ? signalled->signal : 0,
                       &kept);
    }
    return finished(claim, out, table, true);
}

// ---- Shards merged ------------------------------------------------------------------------------

namespace {

// What summarize refuses to merge: status 5, and nothing of it is kept.
struct refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The runs of every directory as one stream, in the outputs' order: each directory's come in
// that order, and the next is the least of their next ones.
class merged_runs {
  public:
    // With the experiment's seed, each run's seed is held to its derivation.
    merged_runs(const std::vector<std::string>& dirs, std::optional<std::uint32_t> seed) {
        for (const auto& d : dirs) {
            sources_.push_back({std::make_unique<results_reader>(d, seed), {}, false});
            advance(sources_.back());
        }
    }
    // The next run; false after the last. Throws refused.
    bool next(run_row& run) {
        source* least = nullptr;
        for (auto& s : sources_) {
            if (!s.has) continue;
            if (least != nullptr && s.run.config == least->run.config &&
                s.run.replication == least->run.replication)
                throw refused("replication " + std::to_string(s.run.replication) +
                              " of one configuration is in two of the directories");
            if (least == nullptr || before(s.run, least->run)) least = &s;
        }
        if (least == nullptr) return false;
        run = std::move(least->run);
        advance(*least);
        return true;
    }

  private:
    struct source {
        std::unique_ptr<results_reader> reader;
        run_row run;
        bool has;
    };
    static bool before(const run_row& a, const run_row& b) {
        if (!(a.config == b.config)) return a.config < b.config;
        return a.replication < b.replication;
    }
    static void advance(source& s) {
        try {
            s.has = s.reader->next(s.run);
        } catch (const std::exception& e) {
            throw refused(e.what());
        }
    }
    std::vector<source> sources_;
};

} // namespace

int summarize_results(summarize_options options) {
    std::string& out = options.out;
    std::signal(SIGXFSZ, SIG_IGN);
    // A signal stops the merge as a write that fails does: the runs written whole are kept.
    const stop_signals_noted signals;
    std::optional<experiment_record> record;
    std::optional<merged_runs> merged;
    std::vector<std::string> texts;
    try {
        record = experiment_record::of_merge(options);
        // The targets given, or else the experiment's own.
        texts = options.precision.empty() ? record->precision_targets() : options.precision;
        // The bootstraps' streams are the experiment's, as its batch drew them.
        if (auto seed = record->experiment_seed()) options.intervals.seed = *seed;
        merged.emplace(options.dirs, record->experiment_seed());
    } catch (const std::exception& e) {
        return fail(e.what(), status::usage);
    }
    std::unique_ptr<output_claim> claim;
    if (auto failed = claim_results(out, "fuelsim-summary-", claim)) return *failed;
    // The merged files are written as the shards are read; what cannot be merged is found on the
    // way, and then nothing of it stays.
    std::optional<run_files> files;
    auto refuse = [&](const std::string& text) {
        files.reset();
        claim->abandon();
        return fail(text, status::usage);
    };
    replication_set held;
    bool all_held = false; // the record's replications are all those written
    std::string table;
    try {
        record->write(out);
        files.emplace(out);
        for (run_row run; merged->next(run);) {
            if (const int sig = stop_signal_noted(); sig != 0)
                throw stopped_by_signal(sig, files->keep_whole());
            // A replication's start is the experiment's, as its seed is.
            if (const auto phase = record->phase_of(run.replication);
                phase && *phase != run.phase_us)
                throw refused("replication " + std::to_string(run.replication) + " of " +
                              config_text(run.config) + " has phase_us " +
                              std::to_string(run.phase_us) + ", not the experiment's " +
                              std::to_string(*phase));
            try {
                files->add(run, rows_of(run));
            } catch (const write_failure& e) {
                throw write_failure(std::string(e.what()) + "; " + files->keep_whole());
            }
            if (held.empty() || !(held.back().first == run.config))
                held.push_back({run.config, {}});
            held.back().second.push_back(run.replication);
        }
        merged.reset();
        if (held.empty()) return refuse("no replication in the directories");
        configuration baseline;
        std::vector<precision_target> targets;
        try {
            baseline = baseline_from_text(options.baseline, files->figures().configurations());
            record->check_merged(held);
            targets = precision_targets(texts, files->figures().configurations());
        } catch (const std::exception& e) {
            return refuse(e.what());
        }
        held = {};
        all_held = true;
        const std::vector<summary_row> rows =
            write_outputs(out, *files, baseline, !options.baseline.empty(), options.intervals);
        table = summary_table(rows);
        if (!targets.empty()) {
            precision_report precision;
            precision.targets = targets;
            precision.merged = true;
            table += report_precision(precision, rows, *record);
        }
        record->finish(out);
    } catch (const refused& e) {
        return refuse(e.what());
    } catch (const std::exception& e) {
        const auto* signalled = dynamic_cast<const stopped_by_signal*>(&e);
        return stopped(files, claim, *record, out, e.what(), signalled ? signalled->signal : 0,
                       all_held ? nullptr : &held);
    }
    return finished(claim, out, table);
}

// ---- A report file as CSV -----------------------------------------------------------------------

int export_report(const std::string& file) {
    std::signal(SIGXFSZ, SIG_IGN);
    std::string bytes;
    try {
        // The station writes a few hundred kilobytes at most.
        bytes = read_input(file, std::size_t{16} << 20);
    } catch (const std::exception& e) {
        return fail(e.what(), status::script_failed); // a file that cannot be read
    }
    std::string out = "serial,kind,litres,waiting_s\r\n";
    const std::vector<report_record> records = report_records(bytes);
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string line;
        csv_field(line, std::to_string(i + 1));
        csv_field(line, kind_name(records[i].kind));
        csv_field(line, std::to_string(records[i].litres));
        csv_field(line, std::to_string(records[i].waiting));
        out += line + "\r\n";
    }
    try {
        print(out, "the records");
    } catch (const write_failure& e) {
        return fail(e.what(), status::script_failed);
    }
    if (bytes.size() % 6 != 0)
        std::fprintf(stderr, "fuelsim: %s: the last %zu byte(s) are not a whole record, left out\n",
                     file.c_str(), bytes.size() % 6);
    return status::ok;
}

} // namespace experiments
