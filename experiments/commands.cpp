// The experiments' commands: a batch, the merging of its shards, a report file as CSV.
#include "experiments/batch.h"
#include "experiments/differences.h"
#include "experiments/experiments.h"
#include "experiments/provenance.h"
#include "platform/machine/exit_status.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace experiments {

namespace fs = std::filesystem;
namespace status = platform::exit_status;

namespace {

// ---- Output directory ---------------------------------------------------------------------------

// Creates DIR; a directory that is already there is used only when it is empty, so that
// nothing is ever overwritten. True when it made the directory.
bool make_output_dir(const std::string& dir) {
    std::error_code ec;
    if (fs::exists(dir, ec)) {
        if (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec))
            throw std::invalid_argument(dir + " exists and is not an empty directory; "
                                              "nothing is overwritten");
        return false;
    }
    fs::create_directories(dir, ec);
    if (ec) throw std::invalid_argument("cannot create " + dir + ": " + ec.message());
    return true;
}

// A directory made for results that never came goes again.
void remove_if_made_and_empty(const std::string& dir, bool made) {
    std::error_code ec;
    if (made && fs::is_empty(dir, ec)) fs::remove(dir, ec);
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
        if (errno != EEXIST) throw std::invalid_argument("cannot create " + name);
    }
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The five files of an experiment, and its table on standard output.
void write_outputs(const std::string& dir, const std::vector<run_row>& runs,
                   const configuration& baseline) {
    auto rows = summarize(runs);
    write_text(fs::path(dir) / "vehicles.csv", vehicles_csv(runs));
    write_text(fs::path(dir) / "runs.csv", runs_csv(runs));
    write_text(fs::path(dir) / "summary.csv", summary_csv(rows));
    write_text(fs::path(dir) / "differences.csv", differences_csv(runs, baseline));
    if (!write_chart(rows, (fs::path(dir) / "summary.png").string()))
        throw std::runtime_error("cannot write " + (fs::path(dir) / "summary.png").string());
    std::fputs(summary_table(rows).c_str(), stdout);
    std::fflush(stdout);
}

int fail(const std::string& text, int code) {
    std::fprintf(stderr, "fuelsim: %s\n", text.c_str());
    return code;
}

} // namespace

// ---- A batch ------------------------------------------------------------------------------------

int run_batch(batch_options options) {
    const int jobs = options.jobs > 0 ? options.jobs : available_cores();
    std::string& out = options.out;

    // Every combination, in the order of the outputs; its replications in turn, each with the seed
    // of its index, the same in every combination.
    std::vector<configuration> configs;
    for (int p : options.pumps)
        for (hour_type h : options.hours)
            for (int c : options.capacities) {
                configuration config;
                config.pumps = p;
                config.hour = h;
                config.capacity = c;
                config.clock_seconds = options.clock_seconds;
                config.passrate = options.passrate;
                configs.push_back(config);
            }
    if (options.print_script) {
        std::uint32_t seed = replication_seed(options.seed, *options.print_script);
        std::fputs(session_script(configs.front(), seed).c_str(), stdout);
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
    std::vector<job> all;
    for (const auto& c : configs)
        for (int r = 0; r < options.runs; ++r) {
            auto index = static_cast<std::uint32_t>(r);
            all.push_back({c, index, replication_seed(options.seed, index)});
        }
    // A shard takes every N-th replication, so that the long and the short ones spread evenly.
    std::vector<job> mine;
    for (std::size_t k = 0; k < all.size(); ++k)
        if (static_cast<int>(k % static_cast<std::size_t>(options.shard_count)) ==
            options.shard_index - 1)
            mine.push_back(all[k]);
    if (mine.empty()) return fail("this shard has no replication to run", status::usage);

    bool made = true;
    try {
        if (out.empty()) {
            out = new_output_dir("fuelsim-batch-");
        } else {
            made = make_output_dir(out);
        }
    } catch (const std::exception& e) {
        return fail(e.what(), status::usage);
    }
    experiment_record record = experiment_record::of_batch(options, mine);
    try {
        record.write(out);
        batch_result result = run_jobs(mine, jobs, ::isatty(2) != 0);
        write_outputs(out, result.runs, baseline);
        record.finish(out);
        if (std::getenv("FUELSIM_BATCH_TIMES") != nullptr)
            std::fprintf(stderr,
                         "fuelsim: %zu replications, %d workers: %.3f s wall, %.3f s in "
                         "replications, %.3f s in their processes, largest %ld KiB\n",
                         mine.size(), std::min<int>(jobs, static_cast<int>(mine.size())),
                         result.wall_seconds, result.replication_seconds, result.child_seconds,
                         result.max_rss_kib);
    } catch (const std::exception& e) {
        remove_record_if_alone(out);
        remove_if_made_and_empty(out, made);
        return fail(e.what(), status::script_failed);
    }
    if (::isatty(2) != 0) std::fprintf(stderr, "fuelsim: results in %s\n", out.c_str());
    return status::ok;
}

// ---- Shards merged ------------------------------------------------------------------------------

int summarize_results(summarize_options options) {
    std::string& out = options.out;
    std::vector<run_row> runs;
    std::optional<experiment_record> record;
    try {
        record = experiment_record::of_merge(options);
        for (const auto& d : options.dirs) {
            auto part = read_results(d);
            runs.insert(runs.end(), part.begin(), part.end());
        }
    } catch (const std::exception& e) {
        return fail(e.what(), status::usage);
    }
    std::sort(runs.begin(), runs.end(), [](const run_row& a, const run_row& b) {
        if (!(a.config == b.config)) return a.config < b.config;
        return a.replication < b.replication;
    });
    for (std::size_t i = 1; i < runs.size(); ++i)
        if (runs[i].config == runs[i - 1].config && runs[i].replication == runs[i - 1].replication)
            return fail("replication " + std::to_string(runs[i].replication) +
                            " of one configuration is in two of the directories",
                        status::usage);
    if (runs.empty()) return fail("no replication in the directories", status::usage);
    std::vector<configuration> configs;
    for (const auto& run : runs)
        if (configs.empty() || !(configs.back() == run.config)) configs.push_back(run.config);
    configuration baseline;
    try {
        baseline = baseline_from_text(options.baseline, configs);
    } catch (const std::exception& e) {
        return fail(e.what(), status::usage);
    }
    try {
        record->check_merged(runs);
    } catch (const std::exception& e) {
        return fail(e.what(), status::usage);
    }
    try {
        if (out.empty()) {
            out = new_output_dir("fuelsim-summary-");
        } else {
            make_output_dir(out);
        }
    } catch (const std::exception& e) {
        return fail(e.what(), status::usage);
    }
    try {
        record->write(out);
        write_outputs(out, runs, baseline);
        record->finish(out);
    } catch (const std::exception& e) {
        return fail(e.what(), status::script_failed);
    }
    if (::isatty(2) != 0) std::fprintf(stderr, "fuelsim: results in %s\n", out.c_str());
    return status::ok;
}

// ---- A report file as CSV -----------------------------------------------------------------------

int export_report(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read " + file + ": " + std::strerror(errno), status::usage);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    if (bytes.size() % 6 != 0)
        std::fprintf(stderr, "fuelsim: %s: the last %zu byte(s) are not a whole record, left out\n",
                     file.c_str(), bytes.size() % 6);
    return status::ok;
}

} // namespace experiments
