// The command lines of the experiments: --batch, --summarize and --export.
#include "experiments/batch.h"
#include "experiments/experiments.h"
#include "platform/machine/exit_status.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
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

// The four files of an experiment, and its table on standard output.
void write_outputs(const std::string& dir, const std::vector<run_row>& runs) {
    auto rows = summarize(runs);
    write_text(fs::path(dir) / "vehicles.csv", vehicles_csv(runs));
    write_text(fs::path(dir) / "runs.csv", runs_csv(runs));
    write_text(fs::path(dir) / "summary.csv", summary_csv(rows));
    if (!write_chart(rows, (fs::path(dir) / "summary.png").string()))
        throw std::runtime_error("cannot write " + (fs::path(dir) / "summary.png").string());
    std::fputs(summary_table(rows).c_str(), stdout);
    std::fflush(stdout);
}

int fail(const std::string& text, int code) {
    std::fprintf(stderr, "fuelsim: %s\n", text.c_str());
    return code;
}

// CLI11 parses argv[1..]: the command itself stands where it expects the program's name.
int parse(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc - 1, argv + 1);
    } catch (const CLI::CallForHelp& e) {
        app.exit(e);
        return status::ok;
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return status::usage;
    }
    return -1;
}

// ---- --batch ------------------------------------------------------------------------------------

int batch_command(int argc, char** argv) {
    CLI::App app{"Runs many seeded replications of the station on the headless test machine, "
                 "for every combination of the options, and writes vehicles.csv, runs.csv, "
                 "summary.csv and summary.png.",
                 "fuelsim --batch"};
    std::vector<int> pumps{1};
    std::vector<std::string> hours{"peak"};
    std::vector<int> capacities{100};
    std::string clock = "10:00:00";
    int runs = 10;
    std::uint32_t seed = 1;
    int jobs = available_cores();
    std::string out;
    std::string shard;
    std::uint32_t print_seed = 0;

    app.add_option("--pumps", pumps, "pumps: 1, 2 or 1,2")
        ->delimiter(',')
        ->check(CLI::IsMember({1, 2}))
        ->default_str("1");
    app.add_option("--hours", hours, "kinds of hour: peak, moderate, offpeak (comma-separated)")
        ->delimiter(',')
        ->check(CLI::IsMember({"peak", "moderate", "offpeak"}))
        ->default_str("peak");
    app.add_option("--capacity", capacities, "tank capacities in litres, 100 to 800 in steps of 50")
        ->delimiter(',')
        ->check(CLI::Range(100, 800))
        ->default_str("100");
    app.add_option("--clock", clock, "time of day each replication starts at, HH:MM:SS")
        ->capture_default_str();
    app.add_option("--runs", runs, "replications of each configuration")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    app.add_option("--seed", seed, "seed of the first replication; the others follow on")
        ->capture_default_str();
    app.add_option("--jobs", jobs, "worker processes (default: the cores available)")
        ->check(CLI::Range(1, 4096));
    app.add_option("--out", out, "output directory (default: a new fuelsim-batch-DATE-TIME)");
    app.add_option("--shard", shard, "run only the I-th of N parts of the experiment (I/N)");
    auto* print = app.add_option("--print-script", print_seed,
                                 "print the session of the replication with this seed of the "
                                 "first configuration, as a --script file, and run nothing");
    if (int code = parse(app, argc, argv); code >= 0) return code;

    for (int c : capacities)
        if (c % 50 != 0)
            return fail("--capacity: " + std::to_string(c) + " is not a multiple of 50",
                        status::usage);
    int start = 0;
    if (!clock_from_text(clock, start))
        return fail("--clock wants HH:MM:SS, not " + clock, status::usage);
    if (static_cast<std::uint64_t>(seed) + static_cast<std::uint64_t>(runs) - 1 > 0xFFFFFFFFULL)
        return fail("--seed and --runs go past the last seed, 4294967295", status::usage);
    int shard_index = 1, shard_count = 1;
    if (!shard.empty()) {
        char end = 0;
        if (std::sscanf(shard.c_str(), "%d/%d%c", &shard_index, &shard_count, &end) != 2 ||
            shard_count < 1 || shard_index < 1 || shard_index > shard_count)
            return fail("--shard wants I/N with 1 <= I <= N, not " + shard, status::usage);
    }

    // Every combination, in the order of the outputs; the seeds of each in turn.
    std::vector<configuration> configs;
    for (int p : pumps)
        for (const auto& h : hours)
            for (int c : capacities) {
                configuration config;
                config.pumps = p;
                hour_from_name(h, config.hour);
                config.capacity = c;
                config.clock_seconds = start;
                configs.push_back(config);
            }
    if (print->count() > 0) {
        std::fputs(session_script(configs.front(), print_seed).c_str(), stdout);
        return status::ok;
    }
    std::sort(configs.begin(), configs.end());
    configs.erase(std::unique(configs.begin(), configs.end()), configs.end());
    std::vector<job> all;
    for (const auto& c : configs)
        for (int r = 0; r < runs; ++r) all.push_back({c, seed + static_cast<std::uint32_t>(r)});
    // A shard takes every N-th replication, so that the long and the short ones spread evenly.
    std::vector<job> mine;
    for (std::size_t k = 0; k < all.size(); ++k)
        if (static_cast<int>(k % static_cast<std::size_t>(shard_count)) == shard_index - 1)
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
    try {
        batch_result result = run_jobs(mine, jobs, ::isatty(2) != 0);
        write_outputs(out, result.runs);
        if (std::getenv("FUELSIM_BATCH_TIMES") != nullptr)
            std::fprintf(stderr,
                         "fuelsim: %zu replications, %d workers: %.3f s wall, %.3f s in "
                         "replications, %.3f s in their processes, largest %ld KiB\n",
                         mine.size(), std::min<int>(jobs, static_cast<int>(mine.size())),
                         result.wall_seconds, result.replication_seconds, result.child_seconds,
                         result.max_rss_kib);
    } catch (const std::exception& e) {
        remove_if_made_and_empty(out, made);
        return fail(e.what(), status::script_failed);
    }
    if (::isatty(2) != 0) std::fprintf(stderr, "fuelsim: results in %s\n", out.c_str());
    return status::ok;
}

// ---- --summarize --------------------------------------------------------------------------------

int summarize_command(int argc, char** argv) {
    CLI::App app{"Merges the vehicles.csv and runs.csv of the shards of one experiment and "
                 "writes all four files as one run of the whole experiment would have.",
                 "fuelsim --summarize"};
    std::vector<std::string> dirs;
    std::string out;
    app.add_option("dirs", dirs, "the shards' output directories")->required();
    app.add_option("--out", out, "output directory (default: a new fuelsim-summary-DATE-TIME)");
    if (int code = parse(app, argc, argv); code >= 0) return code;

    std::vector<run_row> runs;
    try {
        for (const auto& d : dirs) {
            auto part = read_results(d);
            runs.insert(runs.end(), part.begin(), part.end());
        }
    } catch (const std::exception& e) {
        return fail(e.what(), status::usage);
    }
    std::sort(runs.begin(), runs.end(), [](const run_row& a, const run_row& b) {
        if (!(a.config == b.config)) return a.config < b.config;
        return a.seed < b.seed;
    });
    for (std::size_t i = 1; i < runs.size(); ++i)
        if (runs[i].config == runs[i - 1].config && runs[i].seed == runs[i - 1].seed)
            return fail("seed " + std::to_string(runs[i].seed) +
                            " of one configuration is in two of the directories",
                        status::usage);
    if (runs.empty()) return fail("no replication in the directories", status::usage);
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
        write_outputs(out, runs);
    } catch (const std::exception& e) {
        return fail(e.what(), status::script_failed);
    }
    if (::isatty(2) != 0) std::fprintf(stderr, "fuelsim: results in %s\n", out.c_str());
    return status::ok;
}

// ---- --export -----------------------------------------------------------------------------------

int export_command(int argc, char** argv) {
    CLI::App app{"Prints the records of a report file as CSV: serial number, kind, litres, "
                 "waiting seconds.",
                 "fuelsim --export"};
    std::string file = "report.dat";
    app.add_option("file", file, "the report file")->capture_default_str();
    if (int code = parse(app, argc, argv); code >= 0) return code;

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

} // namespace

bool is_command(const char* first) {
    return first != nullptr &&
           (std::strcmp(first, "--batch") == 0 || std::strcmp(first, "--summarize") == 0 ||
            std::strcmp(first, "--export") == 0);
}

int command_main(int argc, char** argv) {
    if (std::strcmp(argv[1], "--batch") == 0) return batch_command(argc, argv);
    if (std::strcmp(argv[1], "--summarize") == 0) return summarize_command(argc, argv);
    return export_command(argc, argv);
}

} // namespace experiments
