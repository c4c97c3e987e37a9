// Results handed on and written as they come: the batch's results in the jobs' order whatever
// the workers, the files written run by run the same as files rendered from every run at once,
// summarize reading its shards a run at a time, and the memory that takes, flat in the runs.
#include "experiments/batch.h"
#include "experiments/comparisons.h"
#include "experiments/differences.h"
#include "experiments/effects.h"
#include "experiments/experiments.h"
#include "experiments/pictures.h"
#include "experiments/pooled.h"
#include "experiments/records.h"
#include "experiments/station_state.h"
#include "experiments/stop_signals.h"
#include "tests/support/file_contents.h"
#include "tests/support/synthetic_results.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace experiments;
namespace fs = std::filesystem;

// A directory of the test's own, gone with it.
struct scratch_dir {
    explicit scratch_dir(const std::string& name)
        : path(fs::temp_directory_path() / ("fuelsim-" + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~scratch_dir() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

class StreamedBatch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The workers load the station's pictures: a run without them is a fault, not a
        // case to skip (ctest sets FUELSIM_DATA; by hand, FUELSIM_DATA=build/data).
        ASSERT_NE(std::getenv("FUELSIM_DATA"), nullptr)
            << "FUELSIM_DATA names no data directory with the pictures";
        // The workers are forked from this process: it must hold the state a program starts
        // with, whatever the tests before left.
        reset_station_state();
    }
};

std::vector<job> small_jobs() {
    std::vector<job> jobs;
    for (int pumps : {1, 2})
        for (hour_type h : {peak_hour, offpeak_hour})
            for (std::uint32_t index : {0u, 1u, 2u})
                jobs.push_back({{pumps, h, 100, 36000}, index, replication_seed(7, index)});
    return jobs;
}

TEST_F(StreamedBatch, ResultsComeInTheJobsOrderAndWhatTakesThemThrowsEndsTheBatch) {
    const auto jobs = small_jobs();
    const job_list list{jobs.size(), [&](std::size_t k) { return jobs[k]; }};
    std::vector<std::pair<configuration, std::uint32_t>> order;
    run_jobs(list, 4, progress_display::none, 600, [&](run_row& run, const run_rows& rows) {
        EXPECT_EQ(rows, rows_of(run)) << "the rows the run is read from";
        EXPECT_EQ(run.seed, replication_seed(7, run.replication));
        EXPECT_EQ(static_cast<int>(run.vehicles.size()), run.served);
        // What the worker worked out of it for the summary and queue.png is the run's own, to
        // the bit (nan included).
        run_row bare = run;
        bare.stored_figures.clear();
        std::vector<double> stored(stored_figures());
        stored_values(bare, stored.data());
        ASSERT_EQ(run.stored_figures.size(), stored.size());
        EXPECT_EQ(std::memcmp(run.stored_figures.data(), stored.data(), stored.size() * 8), 0);
        EXPECT_EQ(run.queued_seconds, queued_by_second(run.events, run.config.passrate));
        EXPECT_FALSE(run.queued_seconds.empty());
        order.emplace_back(run.config, run.replication);
    });
    ASSERT_EQ(order.size(), jobs.size());
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        EXPECT_EQ(order[k].first, jobs[k].config) << "result " << k;
        EXPECT_EQ(order[k].second, jobs[k].replication) << "result " << k;
    }

    // A result that cannot be written ends the batch there, with no result taken after it.
    std::size_t taken = 0;
    struct full {};
    EXPECT_THROW(run_jobs(list, 3, progress_display::none, 600,
                          [&](run_row&, const run_rows&) {
                              if (++taken == 3) throw full{};
                          }),
                 full);
    EXPECT_EQ(taken, 3u);
}

// A signal sent to the batch is only noted while it runs: the batch ends at its next look at the
// note, its workers ended and reaped, and says which signal it was; no result is taken after it.
// A SIGPIPE that the batch's own write to a pipe no one reads raises is that write's failure
// (EPIPE), not a signal sent, and is not noted.
TEST_F(StreamedBatch, ASignalEndsTheBatchAndItsWorkersAndAnOwnSigpipeDoesNot) {
    const auto jobs = small_jobs();
    const job_list list{jobs.size(), [&](std::size_t k) { return jobs[k]; }};
    for (int sig : {SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGRTMIN + 1}) {
        SCOPED_TRACE(signal_name(sig));
        std::size_t taken = 0;
        int noted_after_own_sigpipe = -1;
        try {
            run_jobs(list, 3, progress_display::none, 600, [&](run_row&, const run_rows&) {
                if (++taken == 1) {
                    int ends[2];
                    ASSERT_EQ(::pipe(ends), 0);
                    ::close(ends[0]);
                    EXPECT_EQ(::write(ends[1], "x", 1), -1);
                    EXPECT_EQ(errno, EPIPE);
                    ::close(ends[1]);
                    noted_after_own_sigpipe = stop_signal_noted();
                }
                if (taken == 2) { // sent from another process, as from outside
                    const pid_t batch = ::getpid(), sender = ::fork();
                    if (sender == 0) ::_exit(::kill(batch, sig) == 0 ? 0 : 1);
                    int status = -1;
                    pid_t waited = -1;
                    while ((waited = ::waitpid(sender, &status, 0)) < 0 && errno == EINTR) {
                    }
                    ASSERT_EQ(waited, sender);
                    ASSERT_EQ(status, 0);
                }
            });
            ADD_FAILURE() << "the batch went on to its end";
        } catch (const interrupted& e) {
            EXPECT_EQ(e.signal, sig);
        }
        EXPECT_EQ(noted_after_own_sigpipe, 0);
        EXPECT_EQ(taken, 2u) << "no result taken after the signal";
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a worker left";
        EXPECT_EQ(errno, ECHILD);
    }
    EXPECT_EQ(signal_name(SIGTERM), "SIGTERM");
    EXPECT_EQ(signal_name(SIGRTMIN + 3), "SIGRTMIN+3");
}

// A batch's files and a merge of its shards, written run by run, against the same files
// rendered from all the runs read back at once: byte for byte, with either kind of interval.
TEST_F(StreamedBatch, FilesWrittenAsTheRunsComeAreThoseOfAllTheRunsAtOnce) {
    for (interval_method method : {interval_method::t, interval_method::bootstrap}) {
        SCOPED_TRACE(interval_method_name(method));
        scratch_dir dir("streamed");
        batch_options batch;
        batch.pumps = {1, 2};
        batch.hours = {peak_hour, offpeak_hour};
        batch.runs = 3;
        batch.seed = 7;
        batch.jobs = 3;
        batch.baseline = "pumps=2";
        batch.intervals.method = method;
        batch.intervals.resamples = 200;
        batch.version = "test";
        std::vector<std::string> outs = {dir / "whole"};
        {
            auto b = batch;
            b.out = outs[0];
            ASSERT_EQ(run_batch(b), 0);
        }
        summarize_options merge;
        merge.baseline = batch.baseline;
        merge.intervals = batch.intervals;
        merge.version = batch.version;
        for (int shard : {1, 2}) {
            auto b = batch;
            b.out = dir / ("shard-" + std::to_string(shard));
            b.shard_index = shard;
            b.shard_count = 2;
            ASSERT_EQ(run_batch(b), 0);
            merge.dirs.push_back(b.out);
        }
        merge.out = dir / "merged";
        ASSERT_EQ(summarize_results(merge), 0);
        outs.push_back(merge.out);

        for (const auto& out : outs) {
            SCOPED_TRACE(out);
            const std::vector<run_row> runs = read_results(out);
            ASSERT_EQ(runs.size(), 12u);
            std::vector<configuration> configs;
            for (const auto& run : runs)
                if (configs.empty() || !(configs.back() == run.config))
                    configs.push_back(run.config);
            interval_options intervals = batch.intervals;
            intervals.seed = batch.seed;
            const auto rows = summarize(runs, intervals);
            const fs::path d(out);
            EXPECT_EQ(file_contents(d / "vehicles.csv"), vehicles_csv(runs));
            EXPECT_EQ(file_contents(d / "runs.csv"), runs_csv(runs));
            std::string events = events_csv_header();
            for (const auto& run : runs) events += events_csv_rows(run);
            EXPECT_EQ(file_contents(d / "events.csv"), events);
            EXPECT_EQ(file_contents(d / "summary.csv"), summary_csv(rows));
            EXPECT_EQ(file_contents(d / "intervals.csv"), intervals_csv(rows));
            EXPECT_EQ(
                file_contents(d / "differences.csv"),
                differences_csv(runs, baseline_from_text(batch.baseline, configs), intervals));
            const configuration baseline = baseline_from_text(batch.baseline, configs);
            EXPECT_EQ(file_contents(d / "comparisons.csv"), comparisons_csv(runs, &baseline));
            EXPECT_EQ(file_contents(d / "effects.csv"), effects_csv(runs));
            waiting_picture waiting;
            queue_picture queue;
            for (const auto& run : runs) {
                waiting.add(run);
                queue.add(run);
            }
            const std::pair<const char*, std::function<bool(const std::string&)>> pictures[] = {
                {"summary.png", [&](const std::string& p) { return write_chart(rows, p); }},
                {"waiting.png", [&](const std::string& p) { return waiting.write(p); }},
                {"queue.png", [&](const std::string& p) { return queue.write(p); }},
            };
            for (const auto& [name, draw] : pictures) {
                ASSERT_TRUE(draw(dir / "picture.png")) << name;
                EXPECT_EQ(file_contents(d / name), file_contents(dir / "picture.png")) << name;
            }
            for (const auto& entry : fs::directory_iterator(d))
                EXPECT_NE(entry.path().filename().string()[0], '.')
                    << "left behind: " << entry.path();
        }
    }
}

// ---- Reading a run at a time --------------------------------------------------------------------

// What summarize takes only in the order --batch writes: made-up runs 0, 1, 2, ... (three
// replications of each configuration in turn) written to runs.csv, vehicles.csv and events.csv
// in the orders given, and what the message must hold.
TEST(StreamedReading, RunsOutOfTheirPlaceAreRefusedWithTheirLine) {
    struct example {
        const char* what;
        std::vector<int> runs, vehicles, events; // the runs whose rows each file holds, in order
        const char* message;
    };
    const example examples[] = {
        {"a run before the one it follows",
         {1, 0, 2},
         {1, 0, 2},
         {1, 0, 2},
         "runs.csv, line 3, column replication: out of order"},
        {"a configuration before the one it follows",
         {3, 0, 1},
         {3, 0, 1},
         {3, 0, 1},
         "runs.csv, line 3, column replication: out of order"},
        {"a run twice",
         {0, 0, 1},
         {0, 1},
         {0, 1},
         "runs.csv: replication 0 of one configuration appears twice"},
        {"vehicles of a run runs.csv lacks",
         {0, 2, 3},
         {0, 1, 2, 3},
         {0, 2, 3},
         "vehicles.csv, line 4, column seed: no such replication in runs.csv at this place"},
        {"events of a run runs.csv lacks",
         {0, 2, 3},
         {0, 2, 3},
         {0, 1, 2, 3},
         "events.csv, line 9, column seed: no such replication in runs.csv at this place"},
        // Run 1's events come where they belong; its vehicles do not.
        {"a run's vehicles after the next one's",
         {0, 1, 2},
         {0, 2, 1},
         {0, 1, 2},
         "events.csv, line 11, column serial: 1 is not in vehicles.csv"},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.what);
        scratch_dir dir("order");
        {
            std::ofstream runs(dir.path / "runs.csv", std::ios::binary);
            std::ofstream vehicles(dir.path / "vehicles.csv", std::ios::binary);
            std::ofstream events(dir.path / "events.csv", std::ios::binary);
            runs << runs_csv_header();
            vehicles << vehicles_csv_header();
            events << events_csv_header();
            auto run = [](int i) {
                return synthetic::run_of(i / 3, static_cast<std::uint32_t>(i % 3));
            };
            for (int i : e.runs) runs << runs_csv_rows(run(i));
            for (int i : e.vehicles) vehicles << vehicles_csv_rows(run(i));
            for (int i : e.events) events << events_csv_rows(run(i));
        }
        try {
            read_results(dir.path.string());
            ADD_FAILURE() << "taken";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(e.message), std::string::npos) << error.what();
        }
    }
}

// A worker's result is its run's rows, read back by the parent with every check of a directory's
// files: one whole run, or the batch fails.
TEST(StreamedReading, AWorkersRowsReadBackAsOneWholeRunOrNotAtAll) {
    const run_row run = synthetic::run_of(3, 5);
    const run_rows rows = rows_of(run);
    const run_row back = read_run(rows);
    EXPECT_EQ(rows_of(back), rows);
    EXPECT_EQ(back.events.size(), run.events.size());
    EXPECT_EQ(back.queues.passes, run.queues.passes);

    // At a rate whose passes are not whole millionths of a second (the seconds are written to
    // six decimals).
    run_row fast = run;
    fast.config.passrate = 7919;
    for (auto& e : fast.events) e.passes = e.passes * 7919 / 120 + 1;
    fast.queues = queue_totals_of(fast.events, fast.config.pumps);
    EXPECT_EQ(rows_of(read_run(rows_of(fast))), rows_of(fast));

    // Without events, as a run that recorded none sends them.
    run_row quiet = run;
    quiet.events.clear();
    quiet.queues = queue_totals_of(quiet.events, quiet.config.pumps);
    EXPECT_EQ(rows_of(read_run(rows_of(quiet), false)), rows_of(quiet));

    struct example {
        const char* what;
        run_rows rows;
        bool with_events;
        const char* message;
    };
    run_row heavy = run;
    heavy.vehicles[0].litres = 900;
    run_rows two = rows;
    const run_rows next = rows_of(synthetic::run_of(3, 6));
    for (std::size_t k = 0; k < two.size(); ++k) two[k] += next[k];
    run_rows cut = rows;
    cut[2].erase(cut[2].rfind("\r\n", cut[2].size() - 3) + 2);
    const example examples[] = {
        {"a value out of its range", rows_of(heavy), true,
         "vehicles.csv, line 1, column litres: \"900\" is not within 0..800"},
        {"two runs", two, true, "runs.csv: more than one run"},
        {"no run", {"", "", ""}, true, "runs.csv: no run"},
        {"its events cut short", cut, true, "events.csv has no run_end of replication 5"},
        {"no events where they were recorded", rows_of(quiet), true, "no run_end"},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.what);
        try {
            read_run(e.rows, e.with_events);
            ADD_FAILURE() << "taken";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(e.message), std::string::npos) << error.what();
        }
    }
}

// A file is read a buffer at a time: a record, a quoted field, a doubled quote or a CRLF cut by
// the buffer's end reads as it does from the text whole.
TEST(StreamedReading, RecordsCutByTheReadersBufferReadAsTheWholeText) {
    scratch_dir dir("buffer");
    constexpr std::size_t buffer = 1 << 16;
    for (const std::string tail :
         {"\"a,\"\"b\r\nc\",d\r\n", "x,\"\"\"\"\r\n", "\r\n\r\n", "q\"r,s\n"}) {
        for (std::size_t before = buffer - 6; before <= buffer + 1; ++before) {
            std::string text(before, 'p');
            text[before / 2] = ',';
            text += tail;
            text += "last,row";
            const std::string path = dir / "cut.csv";
            std::ofstream(path, std::ios::binary) << text;
            csv_reader from_file(path, buffer * 4), from_text(text);
            std::vector<std::string> a, b;
            bool more = true;
            while (more) {
                more = from_file.next(a);
                ASSERT_EQ(more, from_text.next(b)) << before;
                ASSERT_EQ(a, b) << before;
                ASSERT_EQ(from_file.line(), from_text.line()) << before;
            }
        }
    }
    std::vector<std::string> fields;
    csv_reader text("a,\"b\nc\"\"\",\r\n\"\"\rz");
    ASSERT_TRUE(text.next(fields));
    EXPECT_EQ(fields, (std::vector<std::string>{"a", "b\nc\"", ""}));
    ASSERT_TRUE(text.next(fields));
    EXPECT_EQ(fields, std::vector<std::string>{""});
    EXPECT_EQ(text.line(), 3u);
    ASSERT_TRUE(text.next(fields));
    EXPECT_EQ(fields, std::vector<std::string>{"z"});
    EXPECT_FALSE(text.next(fields));
}

// A record is read no further than its limits, in the bytes its fields hold and in fields,
// whether it comes from a text or from a file a buffer at a time: the reader says at which line
// and field it passed them, and a record within them, to the byte and the field, is read whole.
TEST(StreamedReading, RecordsBeyondTheLimitsAreReadNoFurther) {
    struct example {
        std::string text;
        std::size_t bytes, fields;
        std::size_t line, field; // where it is refused; line 0: read whole
        bool too_many;
    };
    const std::string big(200000, 'x'); // more than three of the reader's buffers
    const example examples[] = {
        {"ab,cd\r\nef,gh\r\n", 4, 2, 0, 0, false},
        {"ab,cd\r\nef,ghi\r\n", 4, 2, 2, 1, false},
        {"ab,cd\r\nef,gh,\r\n", 0, 2, 2, 2, true},
        {"\"a\nb\",\"c\"\r\nx,y,z", 4, 2, 3, 2, true},
        {"\"a\nb\",\"c\"\r\nx,y,z", 3, 0, 1, 1, false},
        {"a," + big + ",b\r\nc", 100000, 3, 1, 1, false},
        {"a," + big + ",b\r\nc", 200002, 3, 0, 0, false},
    };
    scratch_dir dir("limits");
    for (const auto& e : examples) {
        const std::string path = dir / "limits.csv";
        std::ofstream(path, std::ios::binary) << e.text;
        csv_reader from_file(path, e.text.size()), from_text(e.text);
        for (csv_reader* reader : {&from_file, &from_text}) {
            SCOPED_TRACE(e.text.substr(0, 20) + (reader == &from_file ? " from a file" : ""));
            reader->limit(e.bytes, e.fields);
            std::vector<std::string> fields;
            try {
                while (reader->next(fields)) {
                }
                EXPECT_EQ(e.line, 0u) << "read whole";
            } catch (const csv_reader::beyond_limits& refused) {
                EXPECT_EQ(refused.line, e.line);
                EXPECT_EQ(refused.field, e.field);
                EXPECT_EQ(refused.too_many, e.too_many);
                EXPECT_LE(fields.size() > e.field ? fields[e.field].size() : 0, e.bytes + 65536)
                    << "it holds no more than the limit and a buffer";
            }
        }
    }
}

// The seconds of a count of passes are written as the double passes / passrate gives them to six
// decimals, ties and all, and read back as the passes (within the six decimals).
TEST(RecordLayout, SecondsOfPassesAreTheDoublesDigitsAndReadBackAsThePasses) {
    const column<event_row>* seconds = nullptr;
    for (const auto& c : event_columns())
        if (std::string(c.name) == "time_s") seconds = &c;
    ASSERT_NE(seconds, nullptr);
    for (int rate : {1, 3, 7, 120, 128, 1024, 7919, 10000}) {
        configuration config;
        config.passrate = rate;
        for (double passes : {0.0, 1.0, 5.0, 64.0, 119.0, 121.0, 12345.0, 99999999.0, 3999999999.0,
                              4000000000.0, 123456789012.0}) {
            SCOPED_TRACE(std::to_string(rate) + " " + std::to_string(passes));
            std::string written;
            append_cell(written, *seconds, passes, config);
            EXPECT_EQ(written, fixed(passes / rate, 6));
            double back = 0;
            ASSERT_TRUE(parse_cell(*seconds, written, back, config));
            EXPECT_NEAR(back, passes, 0.5e-6 * rate + passes * 1e-15);
        }
    }
}

// ---- Memory -------------------------------------------------------------------------------------

// The peak memory of merging two shards of `runs` made-up replications of each of four
// configurations, in KiB.
long summarize_peak_kib(std::uint32_t runs) {
    scratch_dir dir("memory-" + std::to_string(runs));
    summarize_options merge;
    for (int shard : {1, 2}) {
        const std::string d = dir / ("shard-" + std::to_string(shard));
        fs::create_directories(d);
        synthetic::write_shard(d, runs, shard, 2);
        merge.dirs.push_back(d);
    }
    merge.out = dir / "merged";
    merge.partial = true; // made up: no experiment.json
    merge.version = "test";
    return synthetic::peak_kib_of([&] { return summarize_results(merge) == 0; });
}

TEST(StreamedMemory, SummarizeTakesNoMoreMemoryForTenTimesTheRuns) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine and adds its own: the peak is its, not
    // the program's.
    GTEST_SKIP() << "memory is not the program's own under AddressSanitizer";
#endif
    // 10,000 and 100,000 replications in all.
    const long small = summarize_peak_kib(2500), big = summarize_peak_kib(25000);
    ASSERT_GT(small, 0) << "the merge of 10,000 replications failed";
    ASSERT_GT(big, 0) << "the merge of 100,000 replications failed";
    std::printf("summarize's peak: %ld KiB at 10,000 replications, %ld KiB at 100,000\n", small,
                big);
    EXPECT_LT(big - small, 2048) << small << " KiB at 10,000 replications, " << big
                                 << " KiB at 100,000";
}

} // namespace
