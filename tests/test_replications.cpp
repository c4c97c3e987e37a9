// Replications over a table of configurations that covers each option (pumps, hours, tanks, a
// start just before midnight, slow and fast pass rates): drawn and not drawn, they are the same
// station, passes and generator, so every row of every file a batch writes of them is the same;
// and a worker runs one after another, so each is the same whatever ran before it.
#include "experiments/experiments.h"
#include "platform/machine/pc.h"
#include "platform/machine/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace experiments;
namespace fs = std::filesystem;

// The current directory made a fresh one of the test's own, and back again at the end.
struct in_scratch_dir {
    in_scratch_dir()
        : before(fs::current_path()),
          path(fs::temp_directory_path() / ("fuelsim-undrawn-" + std::to_string(::getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
        fs::current_path(path);
    }
    ~in_scratch_dir() {
        fs::current_path(before);
        fs::remove_all(path);
    }
    fs::path before, path;
};

// What the batch's files hold of one run.
std::string files_of(const run_row& run) {
    return vehicles_csv_rows(run) + runs_csv_rows(run) + events_csv_rows(run);
}

struct row {
    configuration config;
    std::uint32_t seed;
    int phase_us = 0; // the start within its clock second
};
const row table[] = {
    {{1, peak_hour, 100, 10 * 3600, 120}, 1},
    {{2, peak_hour, 250, 10 * 3600, 120}, 2, 437500},
    {{1, moderate_hour, 150, 10 * 3600, 120}, 3},
    {{2, offpeak_hour, 100, 10 * 3600, 120}, 4, 1},
    {{1, peak_hour, 200, 23 * 3600 + 59 * 60 + 30, 120}, 5}, // the run crosses midnight
    {{2, moderate_hour, 100, 0, 120}, 6},
    {{1, peak_hour, 100, 10 * 3600, 30}, 7, 999999}, // few passes a second
    {{2, peak_hour, 100, 10 * 3600, 1000}, 8},       // many
};

std::string name_of(const row& r) {
    return std::to_string(r.config.pumps) + " pump(s), " + hour_name(r.config.hour) + ", " +
           std::to_string(r.config.capacity) + " L, " + clock_text(r.config.start) + ", " +
           std::to_string(r.config.passrate) + " passes/s";
}

TEST(Replications, UndrawnGiveTheFilesOfTheDrawnRun) {
    ASSERT_NE(std::getenv("FUELSIM_DATA"), nullptr) << "FUELSIM_DATA names no data directory";
    in_scratch_dir scratch;
    for (const row& r : table) {
        SCOPED_TRACE(name_of(r));
        const run_row drawn = run_replication(r.config, r.seed, true, true, r.phase_us);
        const run_row undrawn = run_replication(r.config, r.seed, true, false, r.phase_us);
        EXPECT_FALSE(drawn.vehicles.empty());
        EXPECT_EQ(files_of(drawn), files_of(undrawn));
        EXPECT_TRUE(platform::screen().drawing) << "the screen was left not drawing";
    }
}

// The table run forwards and then backwards in one process, as a worker runs them: each
// replication follows another one the second time than the first.
TEST(Replications, AreTheSameWhateverRanBeforeThem) {
    ASSERT_NE(std::getenv("FUELSIM_DATA"), nullptr) << "FUELSIM_DATA names no data directory";
    in_scratch_dir scratch;
    std::vector<std::string> forwards;
    for (const row& r : table)
        forwards.push_back(files_of(run_replication(r.config, r.seed, true, false, r.phase_us)));
    for (std::size_t i = std::size(table); i-- > 0;) {
        SCOPED_TRACE(name_of(table[i]));
        const row& r = table[i];
        EXPECT_EQ(files_of(run_replication(r.config, r.seed, true, false, r.phase_us)),
                  forwards[i]);
    }
}

// The runs that draw the most, the biggest tank at the busiest and the quietest hour, stay far
// inside the block of draws each replication has to itself.
TEST(Replications, DrawWellInsideTheirBlock) {
    ASSERT_NE(std::getenv("FUELSIM_DATA"), nullptr) << "FUELSIM_DATA names no data directory";
    in_scratch_dir scratch;
    std::uint64_t most = 0;
    for (int pumps : {1, 2})
        for (hour_type hour : {peak_hour, offpeak_hour})
            for (std::uint32_t i = 0; i < 10; ++i) {
                run_replication({pumps, hour, 800, 10 * 3600, 120}, replication_seed(3, i));
                most = std::max(most, pc::rand_draws());
            }
    std::printf("the most draws of a run: %llu of a block of %u\n",
                static_cast<unsigned long long>(most), replication_draws);
    EXPECT_GT(most, 100u);
    EXPECT_LT(most, replication_draws / 4);
}

} // namespace
