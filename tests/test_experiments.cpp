// The experiments' figures, CSV and chart, and replications run by the batch's own workers:
// the observer's view of each run adds up and agrees with the run's report file.
#include "experiments/batch.h"
#include "experiments/experiments.h"
#include "platform/headless/headless_machine.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <map>
#include <string>
#include <unistd.h>

namespace {

using namespace experiments;

// ---- Confidence interval, quantiles -----------------------------------------------------------

TEST(ExperimentFigures, ConfidenceIntervalMatchesHandComputedCases) {
    struct example {
        std::vector<double> values;
        double low, high; // mean -+ t(0.975, n-1) s / sqrt(n), t from a printed table
    };
    const example examples[] = {
        // n = 8, mean 5, s = sqrt(32/7), t(0.975, 7) = 2.364624: half width 1.787488.
        {{2, 4, 4, 4, 5, 5, 7, 9}, 5 - 1.787488, 5 + 1.787488},
        // n = 2, mean 2, s = sqrt(2), t(0.975, 1) = 12.706205: half width 12.706205.
        {{1, 3}, 2 - 12.706205, 2 + 12.706205},
        // n = 5, mean 10, s = sqrt(2.5), t(0.975, 4) = 2.776445: half width 1.963243.
        {{8, 9, 10, 11, 12}, 10 - 1.963243, 10 + 1.963243},
        // All equal: no spread, no width.
        {{3, 3, 3}, 3, 3},
    };
    for (const auto& e : examples) {
        double low = 0, high = 0;
        ASSERT_TRUE(confidence_interval(e.values, low, high));
        EXPECT_NEAR(low, e.low, 1e-5);
        EXPECT_NEAR(high, e.high, 1e-5);
    }
    double low = 0, high = 0;
    EXPECT_FALSE(confidence_interval({4.0}, low, high)) << "one replication has no interval";
    EXPECT_FALSE(confidence_interval({}, low, high));
}

// Numbers computed apart from this program, with numpy (/usr/bin/python3): the same SplitMix64
// stream drawing the resamples' indices ((next >> 32) * n >> 32), each resample's mean,
// z0 = Phi^-1(share below the mean, ties half), the acceleration from the leave-one-out means,
// np.percentile (linear) at the adjusted levels.
TEST(ExperimentFigures, BootstrapIntervalMatchesAnIndependentComputation) {
    struct example {
        std::vector<double> values;
        int resamples;
        std::uint64_t stream;
        double low, high;
    };
    const example examples[] = {
        // Two runs, 0 and 1: resampled means 0, 0.5 and 1 in shares 1/4, 1/2, 1/4, so z0 = 0 and
        // a = 0 (symmetric), and the 2.5 % and 97.5 % quantiles are 0 and 1.
        {{0, 1}, 2000, 1, 0, 1},
        // Zero-inflated and skewed: z0 = 0.0973, a = 0.1051 pull the interval up, past the
        // percentile interval.
        {{0, 0, 0, 0, 0, 0, 1, 2, 5, 12}, 2000, 12345, 0.5, 6.151311},
        {{8, 9, 10, 11, 12}, 1000, 7, 8.8, 11.2},
        {{2, 4, 4, 4, 5, 5, 7, 9}, 2000, 99, 3.875, 6.625},
        // All equal: every resample is the sample; no width.
        {{3, 3, 3}, 2000, 5, 3, 3},
    };
    for (const auto& e : examples) {
        double low = -1, high = -1;
        ASSERT_TRUE(bootstrap_interval(e.values, e.resamples, e.stream, low, high));
        EXPECT_NEAR(low, e.low, 1e-6) << "stream " << e.stream;
        EXPECT_NEAR(high, e.high, 1e-6) << "stream " << e.stream;
    }
    double low = 0, high = 0;
    EXPECT_FALSE(bootstrap_interval({4.0}, 2000, 1, low, high)) << "one run has no interval";
    EXPECT_FALSE(bootstrap_interval({}, 2000, 1, low, high));
}

TEST(ExperimentFigures, BootstrapStreamsAreTheConfigurationsAndTheFiguresOwn) {
    // SplitMix64's finaliser folded over the parts, from the same Python as above.
    EXPECT_EQ(bootstrap_stream_seed(1, {1, peak_hour, 100, 36000, 120}, "waiting_mean_s"),
              0x9cff5aabc8ab42afULL);
    EXPECT_EQ(bootstrap_stream_seed(41, {2, moderate_hour, 250, 39600, 60}, "pump2_busy_share"),
              0x491934da09e0f332ULL);
}

TEST(ExperimentFigures, CautionSaysWhenTheTIntervalIsNotToBeTrusted) {
    auto times = [](std::vector<double> v, int k) {
        std::vector<double> out;
        for (int i = 0; i < k; ++i) out.insert(out.end(), v.begin(), v.end());
        return out;
    };
    const std::vector<double> fibonacci = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55}; // G1 = 1.634
    struct example {
        const char* what;
        std::vector<double> values;
        caution_kind expected;
    };
    const example examples[] = {
        {"no run", {}, caution_kind::too_few_runs},
        {"one run", {4}, caution_kind::too_few_runs},
        {"all alike", {3, 3, 3}, caution_kind::constant},
        {"six of ten at 0", {0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, caution_kind::mostly_one_value},
        {"half at 0, G1 0.89 within twice its error 0.85", {0, 0, 0, 1, 2, 3}, caution_kind::none},
        {"one far out: G1 3.04", {1, 2, 3, 4, 5, 6, 7, 8, 9, 60}, caution_kind::skewed},
        {"G1 1.63 at 10 runs: 10 < 25 G1^2 = 67", fibonacci, caution_kind::skewed},
        {"G1 1.41 at 70 runs: 70 >= 25 G1^2 = 50", times(fibonacci, 7), caution_kind::none},
        {"G1 0.77 at 10 runs, below twice its error 0.69",
         {1, 2, 3, 4, 5, 6, 7, 8, 12, 14},
         caution_kind::none},
        {"symmetric", {8, 9, 10, 11, 12}, caution_kind::none},
        {"two runs apart", {0, 1}, caution_kind::none},
    };
    for (const auto& e : examples)
        EXPECT_EQ(caution_name(caution_of(e.values)), std::string(caution_name(e.expected)))
            << e.what;
}

TEST(ExperimentFigures, QuantilesInterpolateBetweenOrderStatistics) {
    const std::vector<int> w = {0, 0, 2, 4, 10};
    struct example {
        double p, expected;
    };
    for (auto [p, expected] : {example{0, 0}, example{0.5, 2}, example{0.9, 7.6}, example{1, 10},
                               example{0.25, 0}, example{0.625, 3}})
        EXPECT_DOUBLE_EQ(quantile(w, p), expected) << "p = " << p;
    EXPECT_DOUBLE_EQ(quantile(std::vector<int>{5}, 0.9), 5);
}

// Two hand-made replications of one configuration and one of another.
std::vector<run_row> hand_made_runs() {
    run_row a;
    a.config = {2, moderate_hour, 100, 36000};
    a.replication = 0;
    a.seed = 1;
    a.arrivals = 6;
    a.served = 4;
    a.turned_away = 1;
    a.left_queued = 1;
    a.length = 100;
    a.busy[0] = 50;
    a.busy[1] = 30;
    for (int w : {0, 2, 4, 6}) a.vehicles.push_back({0, 0, 25, w, 0, 0, -1, 1});
    run_row b = a;
    b.replication = 1;
    b.seed = 2;
    b.arrivals = 4;
    b.turned_away = 0;
    b.left_queued = 0;
    b.length = 200;
    b.busy[0] = 150;
    b.busy[1] = 10;
    b.vehicles.clear();
    for (int w : {10, 10, 10, 10}) b.vehicles.push_back({0, 0, 25, w, 0, 0, -1, 2});
    run_row c = a;
    c.config = {1, peak_hour, 100, 36000, 60};
    c.busy[1] = 0;
    return {c, a, b};
}

TEST(ExperimentFigures, SummaryIsEachRunsFigureOverTheRuns) {
    auto rows = summarize(hand_made_runs());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].config.pumps, 1);
    EXPECT_EQ(rows[0].find("pump2_busy_share"), nullptr) << "one pump has no second pump's use";
    const summary_row& r = rows[1];
    EXPECT_EQ(r.replications, 2);
    // Each figure is the mean over the two runs of the run's own figure: waiting 0 2 4 6 in a
    // run of 100 s with 6 arrivals, 1 turned away, and 10 10 10 10 in one of 200 s, 4 arrivals.
    struct expected {
        const char* figure;
        double mean;
        caution_kind caution;
    };
    for (const auto& e : {
             expected{"served", 4, caution_kind::constant},
             expected{"waiting_mean_s", (3.0 + 10.0) / 2, caution_kind::none},
             expected{"waiting_median_s", (3.0 + 10.0) / 2, caution_kind::none},
             expected{"waiting_p90_s", (5.4 + 10.0) / 2, caution_kind::none}, // 4 + 0.7 * 2
             expected{"waiting_max_s", (6.0 + 10.0) / 2, caution_kind::none},
             expected{"turned_away_share", (1.0 / 6 + 0) / 2, caution_kind::none},
             expected{"vehicles_per_hour", (144.0 + 72.0) / 2, caution_kind::none},
             expected{"pump1_busy_share", (0.5 + 0.75) / 2, caution_kind::none},
             expected{"pump2_busy_share", (0.3 + 0.05) / 2, caution_kind::none},
         }) {
        const figure_estimate* f = r.find(e.figure);
        ASSERT_NE(f, nullptr) << e.figure;
        EXPECT_EQ(f->n, 2) << e.figure;
        EXPECT_NEAR(f->mean, e.mean, 1e-12) << e.figure;
        EXPECT_EQ(f->caution, e.caution) << e.figure;
        EXPECT_TRUE(f->has_interval) << e.figure;
    }
    // Means 3 and 10: s = 4.949747, t(0.975, 1) = 12.706205, half width 44.472.
    const figure_estimate& w = *r.find("waiting_mean_s");
    EXPECT_NEAR(w.high - w.mean, 12.706205 * 4.949747 / std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(w.mean - w.low, 12.706205 * 4.949747 / std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(w.sd, 4.949747, 1e-6);
    EXPECT_DOUBLE_EQ(r.find("served")->low, 4) << "all runs alike: no width";
}

// ---- CSV ----------------------------------------------------------------------------------------

TEST(ExperimentCsv, FieldsRoundTripThroughQuotingAndLineEnds) {
    const std::vector<std::string> fields = {"plain",        "",         "a,b", "say \"hi\"",
                                             "two\r\nlines", " spaced ", "\""};
    std::string line;
    for (const auto& f : fields) csv_field(line, f);
    EXPECT_EQ(line.substr(0, 12), "plain,,\"a,b\"");
    // The reader of the results files, from memory: each record with the line it begins on, a
    // quoted line break inside one counted.
    const std::string text = line + "\r\nx,y\r\nlast,\n\"no end\"";
    csv_reader reader(text);
    std::vector<std::vector<std::string>> parsed;
    std::vector<std::size_t> lines;
    for (std::vector<std::string> record; reader.next(record);) {
        parsed.push_back(record);
        lines.push_back(reader.line());
    }
    ASSERT_EQ(parsed.size(), 4u);
    EXPECT_EQ(parsed[0], fields);
    EXPECT_EQ(parsed[1], (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(parsed[2], (std::vector<std::string>{"last", ""}));
    EXPECT_EQ(parsed[3], (std::vector<std::string>{"no end"}));
    EXPECT_EQ(lines, (std::vector<std::size_t>{1, 3, 4, 5}));
}

// A locale whose decimal point is a comma, as in much of Europe.
struct comma_decimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(ExperimentCsv, NumbersUseAPointWhateverTheLocale) {
    std::locale saved =
        std::locale::global(std::locale(std::locale::classic(), new comma_decimals));
    EXPECT_EQ(fixed(2.5, 3), "2.500");
    summary_row r;
    r.replications = 2;
    figure_estimate waiting;
    waiting.figure = "waiting_mean_s";
    waiting.n = 2;
    waiting.mean = 1.5;
    waiting.has_interval = true;
    waiting.low = 0.25;
    waiting.high = 2.75;
    r.figures.push_back(waiting);
    std::string csv = summary_csv({r});
    EXPECT_NE(csv.find(",1.500,0.250,2.750,"), std::string::npos) << csv;
    std::locale::global(saved);
}

TEST(ExperimentCsv, NumbersUseAPointAndNoNegativeZero) {
    EXPECT_EQ(fixed(2.5, 3), "2.500");
    EXPECT_EQ(fixed(1234567.891, 2), "1234567.89");
    EXPECT_EQ(fixed(-0.0001, 3), "0.000");
    EXPECT_EQ(fixed(-1.25, 1), "-1.2"); // round half to even, as printf does
    EXPECT_EQ(fixed(0.66666, 4), "0.6667");
}

// Events that fit a hand-made run: its vehicles come in the order of their serials, then those
// left queued and those turned away, each at its arrival; its services start and end on their
// pumps' lanes; the counts follow.
void add_fitting_events(run_row& run) {
    std::vector<event_row> events;
    auto happen = [&](event_kind kind, int vehicle, int serial, int lane, int clock) {
        event_row e;
        e.kind = kind;
        e.vehicle = vehicle;
        e.serial = serial;
        e.lane = lane;
        e.clock_s = clock;
        e.passes = static_cast<std::int64_t>(clock) * run.config.passrate;
        if (serial > 0) {
            e.vehicle_kind = run.vehicles[static_cast<std::size_t>(serial - 1)].kind;
            e.litres = run.vehicles[static_cast<std::size_t>(serial - 1)].litres;
        }
        if (kind != event_kind::turned_away && kind != event_kind::run_end && serial == 0)
            e.vehicle_kind = 0;
        events.push_back(e);
    };
    int number = 0;
    for (const auto& v : run.vehicles) happen(event_kind::arrival, ++number, 0, v.pump, v.arrival);
    for (int i = 0; i < run.left_queued; ++i) happen(event_kind::arrival, ++number, 0, 1, 0);
    for (int i = 0; i < run.turned_away; ++i) happen(event_kind::turned_away, ++number, 0, 0, 0);
    for (std::size_t k = 0; k < run.vehicles.size(); ++k) {
        const vehicle_row& v = run.vehicles[k];
        const int serial = static_cast<int>(k) + 1;
        happen(event_kind::service_started, serial, serial, v.pump, v.service_start);
        if (v.service_end >= 0)
            happen(event_kind::service_ended, serial, serial, v.pump, v.service_end);
    }
    happen(event_kind::run_end, 0, 0, 0, run.length);
    std::stable_sort(events.begin(), events.end(),
                     [](const event_row& a, const event_row& b) { return a.passes < b.passes; });
    // The serial a vehicle's events carry once its service has started.
    std::vector<int> serial_of(static_cast<std::size_t>(number) + 1, 0);
    int queued[2] = {0, 0}, in_station = 0;
    for (auto& e : events) {
        if (e.kind == event_kind::arrival) {
            e.serial = 0;
            ++queued[e.lane - 1];
            ++in_station;
        } else if (e.kind == event_kind::service_started) {
            serial_of[static_cast<std::size_t>(e.vehicle)] = e.serial;
            --queued[e.lane - 1];
        } else if (e.vehicle > 0) {
            e.serial = serial_of[static_cast<std::size_t>(e.vehicle)];
        }
        e.queued[0] = queued[0];
        e.queued[1] = queued[1];
        e.in_station = in_station;
    }
    run.events = events;
    run.queues = queue_totals_of(run.events, run.config.pumps);
}

TEST(ExperimentCsv, ResultsReadBackAsWritten) {
    auto runs = hand_made_runs();
    std::swap(runs[0], runs[2]);
    std::sort(runs.begin(), runs.end(), [](const run_row& x, const run_row& y) {
        return x.config == y.config ? x.replication < y.replication : x.config < y.config;
    });
    // As a replication has them, or summarize refuses them: numbered in order, a service that
    // starts when the waiting ends, the run's litres those its vehicles took.
    for (auto& run : runs) {
        run.litres = 0;
        for (std::size_t i = 0; i < run.vehicles.size(); ++i) {
            run.vehicles[i].serial = static_cast<int>(i) + 1;
            run.vehicles[i].kind = static_cast<int>(i % 3);
            run.vehicles[i].service_start = run.vehicles[i].arrival + run.vehicles[i].waiting;
            run.litres += run.vehicles[i].litres;
        }
    }
    runs[1].vehicles[2].service_end = 40;
    runs[0].phase_us = 999999;
    runs[1].phase_us = 437500;
    for (auto& run : runs) add_fitting_events(run);
    auto dir = std::filesystem::temp_directory_path() / ("fuelsim-csv-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream(dir / "runs.csv", std::ios::binary) << runs_csv(runs);
        std::ofstream(dir / "vehicles.csv", std::ios::binary) << vehicles_csv(runs);
        std::ofstream events(dir / "events.csv", std::ios::binary);
        events << events_csv_header();
        for (const auto& run : runs) events << events_csv_rows(run);
    }
    auto back = read_results(dir.string());
    EXPECT_EQ(runs_csv(back), runs_csv(runs));
    EXPECT_EQ(vehicles_csv(back), vehicles_csv(runs));
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(events_csv_rows(back[i]), events_csv_rows(runs[i]));
    EXPECT_EQ(summary_csv(summarize(back)), summary_csv(summarize(runs)));
    std::filesystem::remove_all(dir);
}

// ---- The replications' seeds --------------------------------------------------------------------

TEST(ExperimentSeeds, StartAtSplitMix64OfTheSeed) {
    // SplitMix64's published output: started from state 0, its first number is
    // 0xE220A8397B1DCDAF. The state is seed * 2^32, the start its upper half.
    EXPECT_EQ(experiment_start(0), 0xE220A839u);
    EXPECT_EQ(replication_seed(0, 0), 0xE220A839u);
    EXPECT_NE(experiment_start(1), experiment_start(0));
}

// The generator's state n draws on, worked out without drawing, is the state drawing gives, for
// counts of draws with every bit pattern up to 2^20; and 2^32 draws come back to the start, the
// generator's one cycle.
TEST(ExperimentSeeds, TheGeneratorJumpsAheadAsItDraws) {
    const std::uint32_t start = 0xDEADBEEFu;
    pc::srand(start);
    std::uint32_t state = start;
    for (std::uint64_t n = 1; n <= (1u << 20); ++n) {
        state = state * pc::rand_multiplier + pc::rand_increment;
        if ((n & (n - 1)) == 0 || n % 99991 == 0 || n == (1u << 20) - 1) {
            ASSERT_EQ(pc::rand_state_after(start, n), state) << n << " draws";
        }
    }
    EXPECT_EQ(pc::rand_state_after(start, 1ULL << 32), start);
    EXPECT_NE(pc::rand_state_after(start, 1ULL << 31), start);
    pc::srand(1);
}

// Replication i's block is the 4096 draws from its seed on: the next replication's seed is
// where drawing from it leads after 4096 draws, so the blocks follow one another on the one
// cycle without a gap or an overlap, and all the experiment's seeds are different.
TEST(ExperimentSeeds, BlocksOfReplicationsNeverOverlap) {
    for (std::uint32_t seed : {1u, 7u, 4000000000u}) {
        for (std::uint32_t i : {0u, 1u, 2u, 1000u, max_replications - 2}) {
            std::uint32_t state = replication_seed(seed, i);
            for (std::uint32_t d = 0; d < replication_draws; ++d)
                state = state * pc::rand_multiplier + pc::rand_increment;
            EXPECT_EQ(state, replication_seed(seed, i + 1)) << "seed " << seed << ", " << i;
        }
        std::vector<std::uint32_t> seeds(max_replications);
        for (std::uint32_t i = 0; i < max_replications; ++i) seeds[i] = replication_seed(seed, i);
        std::sort(seeds.begin(), seeds.end());
        EXPECT_EQ(std::adjacent_find(seeds.begin(), seeds.end()), seeds.end())
            << "two of the " << max_replications << " replications of seed " << seed
            << " start at the same state";
    }
    EXPECT_EQ(std::uint64_t{replication_draws} * max_replications, 1ULL << 32);
}

// A replication's start within the clock's second: its own stream (values worked out apart from
// the program), spread evenly over the second, and unrelated to the replication's seed and to
// its neighbours' phases, so that it neither follows the arrivals nor repeats along the
// experiment.
TEST(ExperimentSeeds, PhasesAreAStreamOfTheirOwnSpreadOverTheSecond) {
    EXPECT_EQ(replication_phase(1, 0), 468296);
    EXPECT_EQ(replication_phase(1, 1), 534608);
    EXPECT_EQ(replication_phase(1, 2), 151692);
    EXPECT_EQ(replication_phase(7, 12345), 199042);
    constexpr int n = 200000, bins = 20;
    int counts[bins] = {};
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, lag = 0;
    double previous = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const int phase = replication_phase(1, i);
        ASSERT_GE(phase, 0);
        ASSERT_LT(phase, 1000000);
        ++counts[phase / (1000000 / bins)];
        const double x = phase / 1e6 - 0.5;
        const double y = replication_seed(1, i) / 4294967296.0 - 0.5;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
        if (i > 0) lag += x * previous;
        previous = x;
    }
    // The chi-squared distribution with 19 degrees of freedom exceeds 43.82 with probability
    // 0.001; a correlation of independent streams exceeds 4 / sqrt(n) about once in 16,000.
    double chi2 = 0;
    for (int c : counts) chi2 += (c - n / bins) * (c - n / bins) / double(n / bins);
    EXPECT_LT(chi2, 43.82) << "the phases' spread over twenty parts of the second";
    const double with_seed = (sxy / n - sx / n * sy / n) /
                             std::sqrt((sxx / n - sx / n * sx / n) * (syy / n - sy / n * sy / n));
    EXPECT_LT(std::fabs(with_seed), 4 / std::sqrt(double(n))) << "phase against seed";
    EXPECT_LT(std::fabs(lag / (n - 1) / (1.0 / 12)), 4 / std::sqrt(double(n)))
        << "a phase against the next one";
    // Another experiment's replications start elsewhere in the second.
    int same = 0;
    for (std::uint32_t i = 0; i < 1000; ++i)
        same += replication_phase(1, i) == replication_phase(2, i);
    EXPECT_LT(same, 5);
}

// What the station's generator decides of a run's first vehicles, drawn as the run draws them
// after randomize(): at each arrival the new vehicle (its kind, its picture, its litres) and then
// the gap to the next arrival. (A vehicle turned away draws only the gap; the first vehicles of a
// quiet hour all find room.)
struct first_vehicles {
    std::vector<int> kinds, litres;
};

first_vehicles draw_first_vehicles(std::uint32_t seed, int cars) {
    first_vehicles out;
    pc::srand(seed);
    int cars_seen = 0;
    while (cars_seen < cars) {
        vehicle* v = create_random_vehicle(120);
        out.kinds.push_back(v->cveh);
        out.litres.push_back(static_cast<int>(v->fuel_consumed));
        cars_seen += v->cveh == car;
        delete v;
        pc::rand(); // the gap to the next arrival
    }
    return out;
}

// Over 2,000 replications: the mean litres of each run's first 8 cars, with its standard error
// (a car takes 3 to 19 litres, 11 on average), and the chi-squared statistic of the first
// vehicle's kinds against equal shares.
struct first_vehicle_figures {
    double fill_mean, fill_se, kinds_chi2;
};

template <typename Seed>
first_vehicle_figures first_vehicle_figures_of(Seed seed_of) {
    constexpr int runs = 2000, cars = 8;
    std::vector<double> means;
    int kinds[3] = {0, 0, 0};
    for (std::uint32_t i = 0; i < runs; ++i) {
        first_vehicles f = draw_first_vehicles(seed_of(i), cars);
        ++kinds[f.kinds.front()];
        double sum = 0;
        for (std::size_t k = 0; k < f.kinds.size(); ++k)
            if (f.kinds[k] == car) sum += f.litres[k];
        means.push_back(sum / cars);
    }
    pc::srand(1);
    double mean = 0, squares = 0;
    for (double m : means) mean += m;
    mean /= runs;
    for (double m : means) squares += (m - mean) * (m - mean);
    double chi2 = 0;
    for (int n : kinds) chi2 += (n - runs / 3.0) * (n - runs / 3.0) / (runs / 3.0);
    return {mean, std::sqrt(squares / (runs - 1) / runs), chi2};
}

TEST(ExperimentSeeds, DerivedSeedsGiveIndependentRunsAndConsecutiveSeedsDoNot) {
    // The chi-squared distribution with 2 degrees of freedom exceeds 13.82 with probability 0.001.
    constexpr double chi2_limit = 13.82;
    auto derived = first_vehicle_figures_of([](std::uint32_t i) { return replication_seed(1, i); });
    EXPECT_LT(std::fabs(derived.fill_mean - 11.0), 3 * derived.fill_se)
        << "the first 8 cars' mean fill: " << derived.fill_mean << " L, standard error "
        << derived.fill_se;
    EXPECT_LT(derived.kinds_chi2, chi2_limit) << "the first vehicle's kinds";

    // Seeds 1, 2, ...: the station's generator gives neighbouring seeds related first numbers.
    auto consecutive = first_vehicle_figures_of([](std::uint32_t i) { return i + 1; });
    EXPECT_GT(std::fabs(consecutive.fill_mean - 11.0), 3 * consecutive.fill_se)
        << "consecutive seeds: the first 8 cars' mean fill " << consecutive.fill_mean
        << " L, standard error " << consecutive.fill_se;
    std::printf("first 8 cars' mean fill over 2,000 runs: %.3f L (se %.3f) with derived seeds, "
                "%.3f L (se %.3f) with seeds 1 to 2000; chi-squared of the first kinds %.2f "
                "and %.2f\n",
                derived.fill_mean, derived.fill_se, consecutive.fill_mean, consecutive.fill_se,
                derived.kinds_chi2, consecutive.kinds_chi2);
}

// ---- Chart --------------------------------------------------------------------------------------

TEST(ExperimentChart, BarsAndIntervalsStandOnTheScale) {
    // One configuration: mean 10 s with the interval 5 to 15 s. The 16 ticks then go up in steps
    // of 1 s, 25 rows each: the bar's top at row 250, the interval from row 375 to row 125.
    summary_row r;
    r.config = {1, peak_hour, 100, 36000};
    r.replications = 5;
    figure_estimate waiting;
    waiting.figure = "waiting_mean_s";
    waiting.n = 5;
    waiting.mean = 10;
    waiting.has_interval = true;
    waiting.low = 5;
    waiting.high = 15;
    r.figures.push_back(waiting);
    auto png = std::filesystem::temp_directory_path() /
               ("fuelsim-chart-" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(write_chart({r}, png.string()));
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    std::filesystem::remove(png);
    // One bar in a slot 630 pixels wide from x 120: its centre at 435, 378 pixels wide.
    EXPECT_EQ(headless::pixel(5, 5), 3) << "background";
    EXPECT_EQ(headless::pixel(100, 300), 0) << "vertical axis";
    EXPECT_EQ(headless::pixel(400, 500), 0) << "horizontal axis";
    EXPECT_EQ(headless::pixel(300, 250), 0) << "the bar's upper edge";
    EXPECT_EQ(headless::pixel(300, 245), 15) << "above the bar, on the white panel";
    EXPECT_EQ(headless::pixel(90, 300), 3) << "left of the panel";
    EXPECT_EQ(headless::pixel(435, 125), 12) << "the interval's upper end";
    EXPECT_EQ(headless::pixel(435, 375), 12) << "the interval's lower end";
    EXPECT_NE(headless::pixel(435, 380), 12) << "no interval below its lower end";
    EXPECT_NE(headless::pixel(435, 120), 12) << "no interval above its upper end";
}

// ---- The observer in the simulation loop
// ---------------------------------------------------------

// Checks at each event that it comes where the loop stands, and keeps what it saw.
class checking_observer final : public run_observer {
  public:
    int arrivals = 0, turned = 0, started = 0, ended = 0, still_queued = -1, runs = 0;
    int waited = 0, departures = 0, emptied = 0;
    std::vector<fixture::report_record> logged;
    int pumps = 1;

    void run_started(const Options&, std::int16_t) override { ++runs; }
    void arrived(const vehicle& v, int pump, std::int16_t) override {
        ++arrivals;
        // The newcomer is the last of its lane's queue.
        EXPECT_EQ(&v, pump == 1 ? Q1[no_veh - 1] : Q2[no_veh2 - 1]);
        EXPECT_EQ(v.ypos, pump == 1 ? 120 : 330);
    }
    void turned_away(std::int16_t) override {
        ++turned;
        EXPECT_EQ(no_veh, 5);
        if (pumps == 2) {
            EXPECT_EQ(no_veh2, 5);
        }
    }
    void service_started(const vehicle& v, const record& r, int pump, std::int16_t) override {
        ++started;
        EXPECT_EQ(&v, pump == 1 ? Q1[0] : Q2[0]);
        EXPECT_EQ(v.xpos, 551);
        EXPECT_EQ(total_veh, started);
        logged.push_back({r.vehtype, r.fuel_consumed, r.waiting_time});
    }
    void waiting_started(const vehicle& v, int pump, std::int16_t now) override {
        ++waited;
        // Standing behind the pump, its waiting clock set just now.
        EXPECT_EQ(v.wait_flag, 1);
        EXPECT_EQ(static_cast<std::int16_t>(v.wait_start), now);
        EXPECT_EQ(now, run_clock());
        EXPECT_NE(&v, pump == 1 ? Q1[0] : Q2[0]);
        EXPECT_LT(v.xpos, 550);
    }
    void tank_emptied(std::int16_t) override {
        ++emptied;
        EXPECT_EQ(Options::tank_capacity, 0);
        EXPECT_EQ(emptied, 1);
    }
    void departed(const vehicle& v, int pump, std::int16_t) override {
        ++departures;
        EXPECT_EQ(&v, pump == 1 ? depart_veh : depart_veh2);
        EXPECT_GE(v.xpos, 690) << "off the screen";
        EXPECT_LE(departures, ended);
    }
    void service_ended(const vehicle& v, int pump, std::int16_t) override {
        ++ended;
        EXPECT_EQ(&v, pump == 1 ? depart_veh : depart_veh2);
        EXPECT_EQ(pump == 1 ? fill_veh_present : fill_veh_present2, 0);
    }
    void run_ended(int queued, std::int16_t) override { still_queued = queued; }
};

class ExperimentObserver : public fixture::station {
  protected:
    // One whole run of `pumps` pumps at the peak hour with a 150-litre tank: its records and a
    // digest of the screen it leaves.
    std::pair<std::vector<fixture::report_record>, std::uint64_t> run(int pumps, run_observer* o) {
        reset_station();
        start_machine(fixture::hms(10, 0, 0));
        Options option;
        option.no_of_pumps = static_cast<std::int16_t>(pumps);
        Options::tank_capacity = 150;
        prepare_run(option, 5);
        std::filesystem::remove("report.dat");
        set_run_observer(o);
        simulation_run(option, report_gen_);
        set_run_observer(nullptr);
        repfile.close();
        std::uint64_t digest = 1469598103934665603ULL;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                digest = (digest ^ headless::pixel(x, y)) * 1099511628211ULL;
        return {fixture::records_of(report(), total_veh), digest};
    }
};

TEST_F(ExperimentObserver, SeesEveryEventWhereItHappensAndChangesNothing) {
    for (int pumps : {1, 2}) {
        SCOPED_TRACE(std::to_string(pumps) + " pump(s)");
        auto [records, screen] = run(pumps, nullptr);
        checking_observer o;
        o.pumps = pumps;
        auto [observed_records, observed_screen] = run(pumps, &o);
        EXPECT_EQ(observed_records, records) << "the observer changed report.dat";
        EXPECT_EQ(observed_screen, screen) << "the observer changed the screen";
        EXPECT_EQ(o.logged, records);
        EXPECT_EQ(o.runs, 1);
        EXPECT_EQ(o.arrivals + o.turned, o.started + o.turned + o.still_queued);
        EXPECT_GE(o.ended, o.started - pumps);
        EXPECT_LE(o.ended, o.started);
        EXPECT_GE(o.departures, o.ended - pumps);
        EXPECT_GT(o.waited, 0) << "a queue at the peak hour";
        EXPECT_EQ(o.emptied, 1);
        if (pumps == 1) {
            EXPECT_GT(o.turned, 0) << "a single pump at the peak hour turns vehicles away";
        }
    }
}

// ---- Replications -------------------------------------------------------------------------------

class ExperimentRuns : public ::testing::Test {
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
            for (std::uint32_t index : {0u, 1u})
                jobs.push_back({{pumps, h, 100, 36000}, index, replication_seed(7, index)});
    return jobs;
}

TEST_F(ExperimentRuns, ObserverCountsAddUpAndFollowEachVehicle) {
    auto jobs = small_jobs();
    batch_result result = run_jobs(jobs, 3, false);
    ASSERT_EQ(result.runs.size(), jobs.size());
    bool some_turned_away = false;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const run_row& run = result.runs[i];
        SCOPED_TRACE("pumps " + std::to_string(run.config.pumps) + ", hour " +
                     hour_name(run.config.hour) + ", seed " + std::to_string(run.seed));
        EXPECT_EQ(run.replication, jobs[i].replication);
        EXPECT_EQ(run.seed, jobs[i].seed);
        EXPECT_EQ(run.arrivals, run.served + run.turned_away + run.left_queued);
        EXPECT_EQ(run.served, static_cast<int>(run.vehicles.size()));
        EXPECT_EQ(run.litres, 100) << "a run goes on to the empty tank";
        some_turned_away |= run.turned_away > 0;
        int busy[2] = {0, 0};
        int last_end[2] = {0, 0};
        for (std::size_t k = 0; k < run.vehicles.size(); ++k) {
            const vehicle_row& v = run.vehicles[k];
            EXPECT_EQ(v.serial, static_cast<int>(k) + 1);
            EXPECT_TRUE(v.pump == 1 || (v.pump == 2 && run.config.pumps == 2));
            EXPECT_LE(v.arrival, v.service_start);
            EXPECT_LE(v.waiting, v.service_start - v.arrival);
            // One pump serves one vehicle at a time, for a second a litre at the least.
            EXPECT_GE(v.service_start, last_end[v.pump - 1]);
            int end = v.service_end < 0 ? run.length : v.service_end;
            if (v.service_end >= 0) {
                EXPECT_GE(v.service_end - v.service_start, v.litres);
            }
            busy[v.pump - 1] += end - v.service_start;
            last_end[v.pump - 1] = end;
        }
        EXPECT_EQ(run.busy[0], busy[0]);
        EXPECT_EQ(run.busy[1], busy[1]);
        EXPECT_LE(run.busy[0], run.length);
        EXPECT_EQ(run.vehicles.back().service_end, -1) << "the last service outlasts the run";
    }
    EXPECT_TRUE(some_turned_away) << "one pump at the peak hour turns vehicles away";
    EXPECT_GT(result.max_rss_kib, 0);
}

TEST_F(ExperimentRuns, FirstVehiclesAreWhatTheGeneratorDrawsFromTheDerivedSeed) {
    // One pump at the quiet hour with a big tank: the first vehicles are served in the order
    // they came, none turned away, each with the litres it was made with.
    const job j{{1, offpeak_hour, 800, 36000}, 3, replication_seed(1, 3)};
    batch_result result = run_jobs({j}, 1, false);
    ASSERT_EQ(result.runs.size(), 1u);
    const run_row& run = result.runs[0];
    first_vehicles drawn = draw_first_vehicles(j.seed, 8);
    pc::srand(1);
    ASSERT_GE(run.vehicles.size(), drawn.kinds.size());
    for (std::size_t k = 0; k < drawn.kinds.size(); ++k) {
        EXPECT_EQ(run.vehicles[k].kind, drawn.kinds[k]) << "vehicle " << k + 1;
        EXPECT_EQ(run.vehicles[k].litres, drawn.litres[k]) << "vehicle " << k + 1;
    }
}

TEST_F(ExperimentRuns, ResultsDoNotDependOnTheNumberOfWorkers) {
    auto jobs = small_jobs();
    auto one = run_jobs(jobs, 1, false);
    auto four = run_jobs(jobs, 4, false);
    EXPECT_EQ(vehicles_csv(one.runs), vehicles_csv(four.runs));
    EXPECT_EQ(runs_csv(one.runs), runs_csv(four.runs));
}

} // namespace
