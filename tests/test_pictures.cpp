// The figures behind waiting.png and queue.png, from hand-made runs: the distribution curves'
// steps, and the mean number queued with its interval second by second of the run's time.
#include "experiments/chart_style.h"
#include "experiments/pictures.h"
#include "platform/headless/headless_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace experiments;

vehicle_row served(int waiting, int arrival, int service_start) {
    vehicle_row v;
    v.waiting = waiting;
    v.arrival = arrival;
    v.service_start = service_start;
    return v;
}

run_row run_of(const configuration& c, std::vector<vehicle_row> vehicles) {
    run_row r;
    r.config = c;
    r.vehicles = std::move(vehicles);
    return r;
}

// An event at `passes` after which `lane1` and `lane2` vehicles are queued.
event_row event(event_kind kind, std::int64_t passes, int lane1, int lane2) {
    event_row e;
    e.kind = kind;
    e.passes = passes;
    e.queued[0] = lane1;
    e.queued[1] = lane2;
    return e;
}

const configuration one_pump{1, peak_hour, 100, 36000, 10};
const configuration two_pumps{2, peak_hour, 100, 36000, 10};

TEST(WaitingPicture, CurvesStepAtEachWholeSecondPooledOverTheRuns) {
    waiting_picture p;
    // One pump: waiting 0, 0, 3, 5 and 2 over two runs; in queue (arrival to service start) 4,
    // 4, 7, 12 and 6.
    p.add(run_of(one_pump,
                 {served(0, 10, 14), served(0, 20, 24), served(3, 30, 37), served(5, 40, 52)}));
    p.add(run_of(one_pump, {served(2, 0, 6)}));
    // Two pumps: one vehicle, waiting 1 and 9 in queue; and a run that served nobody.
    p.add(run_of(two_pumps, {served(1, 100, 109)}));
    p.add(run_of(two_pumps, {}));
    using m = waiting_picture::measure;
    struct example {
        const configuration* config;
        m measure;
        int seconds;
        double share;
    };
    const configuration other{2, offpeak_hour, 800, 36000, 10};
    const example examples[] = {
        {&one_pump, m::waiting, -1, 0},       {&one_pump, m::waiting, 0, 2.0 / 5},
        {&one_pump, m::waiting, 1, 2.0 / 5},  {&one_pump, m::waiting, 2, 3.0 / 5},
        {&one_pump, m::waiting, 3, 4.0 / 5},  {&one_pump, m::waiting, 4, 4.0 / 5},
        {&one_pump, m::waiting, 5, 1},        {&one_pump, m::waiting, 1000, 1},
        {&one_pump, m::in_queue, 3, 0},       {&one_pump, m::in_queue, 4, 2.0 / 5},
        {&one_pump, m::in_queue, 6, 3.0 / 5}, {&one_pump, m::in_queue, 11, 4.0 / 5},
        {&one_pump, m::in_queue, 12, 1},      {&two_pumps, m::waiting, 0, 0},
        {&two_pumps, m::waiting, 1, 1},       {&two_pumps, m::in_queue, 8, 0},
        {&two_pumps, m::in_queue, 9, 1},      {&other, m::waiting, 10, 0},
    };
    for (const auto& e : examples)
        EXPECT_DOUBLE_EQ(p.share_at_most(*e.config, e.measure, e.seconds), e.share)
            << e.config->pumps << " pump(s), " << (e.measure == m::waiting ? "waiting" : "in queue")
            << " at most " << e.seconds << " s";
}

TEST(QueuePicture, MeanAndIntervalOfTheRunsStillGoingEachSecond) {
    queue_picture p;
    // At 10 passes a second. Run 1: 1 queued from 0.5 s, 2 from 1.5 s (one on each lane), 1 from
    // 2 s, the run's end at 3 s; each second's average queued: 0.5, 1.5, 1.
    run_row a = run_of(one_pump, {});
    a.events = {event(event_kind::arrival, 5, 1, 0), event(event_kind::arrival, 15, 1, 1),
                event(event_kind::service_started, 20, 0, 1), event(event_kind::run_end, 30, 0, 1)};
    // Run 2: 2 queued from the start to its end at 2.5 s; its third second is half of one, its
    // average over that half 2.
    run_row b = run_of(one_pump, {});
    b.events = {event(event_kind::arrival, 0, 2, 0), event(event_kind::run_end, 25, 2, 0)};
    // Run 3 recorded no events: counted, not averaged.
    run_row c = run_of(one_pump, {});
    p.add(a);
    p.add(b);
    p.add(c);
    // Two pumps, one run: 1 queued from 0.25 s to the end at 1 s, no interval; the time is the
    // passes over the pass rate of the run's own configuration.
    configuration fast = two_pumps;
    fast.passrate = 100;
    run_row d = run_of(fast, {});
    d.events = {event(event_kind::arrival, 25, 0, 1), event(event_kind::run_end, 100, 0, 1)};
    p.add(d);

    // t(0.975, 1) = 12.706205 over sqrt(2), times the two values' standard deviation.
    constexpr double t_over_root_2 = 12.706205 / 1.41421356;
    struct example {
        const configuration* config;
        int second;
        std::int64_t runs;
        double mean;
        double half_width; // < 0: no interval
    };
    const example examples[] = {
        {&one_pump, 0, 2, (0.5 + 2) / 2, t_over_root_2 * 1.06066017},
        {&one_pump, 1, 2, (1.5 + 2) / 2, t_over_root_2 * 0.35355339},
        {&one_pump, 2, 2, (1.0 + 2) / 2, t_over_root_2 * 0.70710678},
        {&one_pump, 3, 0, 0, -1},
        {&fast, 0, 1, 0.75, -1},
        {&fast, 1, 0, 0, -1},
        {&two_pumps, 0, 0, 0, -1}, // another pass rate, another configuration
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(std::to_string(e.config->pumps) + " pump(s) at " +
                     std::to_string(e.config->passrate) + " passes/s, second " +
                     std::to_string(e.second));
        const queue_picture::point q = p.at(*e.config, e.second);
        EXPECT_EQ(q.runs, e.runs);
        EXPECT_NEAR(q.mean, e.mean, 1e-12);
        ASSERT_EQ(q.has_interval, e.half_width >= 0);
        if (q.has_interval) {
            EXPECT_NEAR(q.high - q.mean, e.half_width, 1e-5);
            EXPECT_NEAR(q.mean - q.low, e.half_width, 1e-5);
        }
    }
}

// Where the curves stand on the screen, each picture with one configuration of two runs.
TEST(Pictures, DrawTheirCurvesOnTheirScales) {
    const auto png = std::filesystem::temp_directory_path() /
                     ("fuelsim-pictures-" + std::to_string(getpid()) + ".png");
    struct spot {
        int x, y, colour;
        const char* what;
    };
    // waiting.png: every vehicle waited 0 s and was 10 s in queue. The scale of seconds reaches
    // 10 in ticks of 1 s, 65 columns each from column 100; 100 % is row 50, 0 % row 450.
    waiting_picture waiting;
    for (int r = 0; r < 2; ++r) waiting.add(run_of(one_pump, {served(0, 0, 10), served(0, 5, 15)}));
    ASSERT_TRUE(waiting.write(png.string()));
    for (const spot& s :
         {spot{400, 50, 1, "the waiting at 100 % from 0 s on"},
          spot{400, 45, 3, "nothing above 100 %"}, spot{400, 250, 15, "nothing between the curves"},
          spot{100, 300, 0, "the vertical axis"}})
        EXPECT_EQ(headless::pixel(s.x, s.y), s.colour) << "waiting.png: " << s.what;
    // queue.png: 1 and 3 queued for 10 s; the mean 2, its interval 2 +- 12.7, cut to 0 and 5.
    // The scale of vehicles reaches 5 in ticks of 0.5, from row 450 up to row 62 (below the three
    // lines of the caption), 77.6 rows a vehicle; the hatch takes rows 0 and 1 of every four.
    queue_picture queue;
    for (int lane1 : {1, 3}) {
        run_row r = run_of(one_pump, {});
        r.events = {event(event_kind::arrival, 0, lane1, 0),
                    event(event_kind::run_end, 100, lane1, 0)};
        queue.add(r);
    }
    ASSERT_TRUE(queue.write(png.string()));
    for (const spot& s :
         {spot{400, 295, 1, "the mean, 2 vehicles"}, spot{400, 100, 1, "a row of the band's hatch"},
          spot{400, 102, 15, "a row between the hatch's"},
          spot{400, 58, 3, "nothing above the interval cut at 5"}})
        EXPECT_EQ(headless::pixel(s.x, s.y), s.colour) << "queue.png: " << s.what;
    std::filesystem::remove(png);
}

// Both pictures are written whatever they have to show: nothing, runs without events, or a
// configuration whose runs served nobody.
TEST(Pictures, AreWrittenAsScreenSizedPngsWithNothingToShow) {
    struct example {
        const char* name;
        std::vector<run_row> runs;
    };
    const example examples[] = {
        {"no run", {}},
        {"runs without events or vehicles", {run_of(one_pump, {}), run_of(two_pumps, {})}},
    };
    for (const auto& e : examples) {
        waiting_picture waiting;
        queue_picture queue;
        for (const auto& r : e.runs) {
            waiting.add(r);
            queue.add(r);
        }
        const auto dir = std::filesystem::temp_directory_path() /
                         ("fuelsim-pictures-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(waiting.write((dir / "waiting.png").string())) << e.name;
        ASSERT_TRUE(queue.write((dir / "queue.png").string())) << e.name;
        for (const char* name : {"waiting.png", "queue.png"}) {
            std::ifstream in(dir / name, std::ios::binary);
            std::string head(24, '\0');
            in.read(head.data(), 24);
            EXPECT_EQ(head.substr(0, 8), "\x89PNG\r\n\x1a\n") << e.name << ": " << name;
            // IHDR's width and height, big-endian: 800 x 600.
            EXPECT_EQ(head.substr(16, 8), std::string("\0\0\x03\x20\0\0\x02\x58", 8))
                << e.name << ": " << name;
        }
        std::filesystem::remove_all(dir);
    }
}

// The WCAG contrast ratio of two of the palette's colours: (L1 + 0.05) / (L2 + 0.05) of their
// relative luminances, the lighter over the darker.
double contrast(int a, int b) {
    auto luminance = [](int colour) {
        const auto rgb = drawing::rgb(colour);
        double l = 0;
        const double weights[] = {0.2126, 0.7152, 0.0722};
        for (std::size_t k = 0; k < 3; ++k) {
            const double c = rgb[k] / 255.0;
            l += weights[k] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return l;
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A run of each of `count` configurations (pumps, hours, capacities in turn), each with a
// vehicle served and its queue's events.
std::vector<run_row> study(int count) {
    std::vector<run_row> runs;
    for (int i = 0; i < count; ++i) {
        configuration c{1 + i % 2, static_cast<hour_type>(i / 2 % 3), 100 + 50 * (i / 6), 36000,
                        10};
        run_row r = run_of(c, {served(i, 0, i + 5)});
        r.events = {event(event_kind::arrival, 0, 1, 0), event(event_kind::run_end, 100, 1, 0)};
        runs.push_back(r);
    }
    return runs;
}

TEST(Pictures, DrawEveryLineInColoursThatStandOutFromTheirPanels) {
    EXPECT_NEAR(contrast(0, 15), 21.0, 1e-9); // black on white: the scale's top
    EXPECT_NEAR(contrast(15, 15), 1.0, 1e-9);
    EXPECT_GE(contrast(axis_colour, background_colour), 3.0) << "the axes on the background";
    for (int count : {1, 2, 3, 4, 6, 7, 12, 24}) {
        waiting_picture waiting;
        queue_picture queue;
        std::vector<summary_row> rows;
        for (const run_row& r : study(count)) {
            waiting.add(r);
            queue.add(r);
            summary_row row;
            row.config = r.config;
            row.replications = 2;
            figure_estimate e;
            e.figure = "waiting_mean_s";
            e.mean = 3;
            e.has_interval = true;
            e.low = 1;
            e.high = 5;
            row.figures.push_back(e);
            rows.push_back(row);
        }
        for (const drawing& d : {waiting.draw(), queue.draw(), chart_drawing(rows)})
            for (int colour : d.line_colours())
                EXPECT_GE(contrast(colour, panel_colour), 3.0)
                    << count << " configurations: colour " << colour;
    }
}

// With many configurations each curve is drawn in a panel of its own, named above it: every
// configuration's name is in the picture, and nothing is left out.
TEST(Pictures, NameEveryConfigurationHoweverMany) {
    for (int count : {2, 6, 12, 24}) {
        waiting_picture waiting;
        queue_picture queue;
        std::vector<configuration> configs;
        for (const run_row& r : study(count)) {
            waiting.add(r);
            queue.add(r);
            configs.push_back(r.config);
        }
        const labelling l = varying(configs);
        for (const drawing& d : {waiting.draw(), queue.draw()}) {
            const auto words = d.words();
            for (const configuration& c : configs)
                EXPECT_TRUE(std::count(words.begin(), words.end(), long_label(c, l)) == 1 ||
                            std::count(words.begin(), words.end(), short_label(c, l)) == 1)
                    << count << " configurations: " << long_label(c, l);
            for (const auto& w : words) EXPECT_EQ(w.find("not shown"), std::string::npos) << w;
        }
    }
}

} // namespace
