// The station's pace on a live back end: the speed's steps and the pause, and the clock that
// runs with the passes, so that a run at any speed, started at any moment, is the same run.
#include "platform/machine/station_speed.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::station_clock;
using platform::station_speed;

TEST(StationSpeed, KeysStepTheSpeedAndThePauseShowsOverIt) {
    // '+' F10, '-' Shift+F10, 'p' Pause; what the title shows after them.
    const struct {
        const char* keys;
        const char* shown;
    } cases[] = {
        {"", ""},           {"+", "\u00d72"},     {"++", "\u00d74"},
        {"+++", "\u00d78"}, {"++++", "\u00d716"}, {"+++++++", "\u00d716"},
        {"-", ""},          {"+++-", "\u00d74"},  {"p", "paused"},
        {"+++p", "paused"}, {"+++pp", "\u00d78"}, {"p+pp", "paused"},
        {"p+p", "\u00d72"},
    };
    for (const auto& c : cases) {
        station_speed s;
        for (const char* k = c.keys; *k != '\0'; ++k) {
            if (*k == '+') s.faster();
            if (*k == '-') s.slower();
            if (*k == 'p') s.toggle_pause();
        }
        EXPECT_EQ(s.word(), c.shown) << c.keys;
    }
}

TEST(StationSpeed, AChosenFactorTakesTheStepAtOrBelowIt) {
    const int wanted[][2] = {{0, 1}, {1, 1}, {3, 2}, {8, 8}, {15, 8}, {16, 16}, {100, 16}};
    for (const auto& w : wanted) {
        station_speed s;
        s.set_factor(w[0]);
        EXPECT_EQ(s.factor(), w[1]) << w[0];
    }
}

// ---- The clock --------------------------------------------------------------------------------

std::uint64_t day_us = 0;
std::uint64_t steady_us = 0;
std::uint64_t time_of_day() {
    return day_us;
}
std::uint64_t steady() {
    return steady_us;
}
constexpr platform::time_source fake{time_of_day, steady};
constexpr std::uint64_t second = 1'000'000;

// The station's seconds (ticks / 18.2) a run of passes sees, from its first pass.
std::vector<long> run_seconds(station_clock& c, int passes, int factor) {
    c.set_speed(factor);
    std::vector<long> seen;
    c.pass();
    const long first = static_cast<long>(c.ticks() / 18.2);
    for (int i = 0; i < passes; ++i) {
        c.pass();
        // The wall clock at the pace of the speed, with some passes late: the clock ignores it.
        steady_us += (i % 7 == 0 ? 40'000 : 8'333) / static_cast<std::uint64_t>(factor);
        seen.push_back(static_cast<long>(c.ticks() / 18.2) - first);
    }
    return seen;
}

TEST(StationClock, ARunOfPassesIsTheSameWhateverTheMomentAndTheSpeed) {
    // When the window opened, how long the dialogs took, and the speed.
    const struct {
        std::uint64_t opened_us, dialogs_us;
        int factor;
    } cases[] = {
        {10 * 3600 * second, 0, 1},
        {10 * 3600 * second + 123'457, 7 * second + 31, 8},
        {14 * 3600 * second + 999'999, 61 * second + 5'555, 16},
        {3 * second + 17, 2'345'678, 2},
    };
    std::vector<long> first_run;
    for (const auto& c : cases) {
        day_us = c.opened_us;
        steady_us = 5'000 * second;
        station_clock clock(fake, 120);
        clock.ticks();
        steady_us += c.dialogs_us;
        clock.outside_passes();
        std::vector<long> seen = run_seconds(clock, 120 * 60, c.factor);
        EXPECT_EQ(seen.back(), 60) << "a minute of passes is a minute of the station";
        if (first_run.empty()) first_run = seen;
        EXPECT_EQ(seen, first_run) << "opened at " << c.opened_us << " us, x" << c.factor;
    }
}

TEST(StationClock, NeverBackAndStandsWhilePaused) {
    day_us = 8 * 3600 * second;
    steady_us = 0;
    station_clock clock(fake, 120);
    std::uint32_t last = clock.ticks();
    auto later = [&](const char* what) {
        std::uint32_t now = clock.ticks();
        EXPECT_GE(now, last) << what;
        last = now;
    };
    // Steps: dialogs ('d': a second of service points), passes ('r': a second of them), the
    // pause ('p'), the speed ('4', '1').
    for (char step : std::string("dr4dprdpdr1rddrpr")) {
        switch (step) {
        case 'd':
            clock.outside_passes();
            steady_us += second;
            break;
        case 'r':
            for (int i = 0; i < 120; ++i) {
                steady_us += 8'333;
                clock.pass();
                later("pass");
            }
            break;
        case 'p': {
            static bool paused = false;
            paused = !paused;
            clock.set_paused(paused);
            if (paused) {
                std::uint32_t held = clock.ticks();
                steady_us += 30 * second;
                EXPECT_EQ(clock.ticks(), held) << "the clock stands while paused";
            }
            break;
        }
        default: clock.set_speed(step - '0');
        }
        later(std::string(1, step).c_str());
    }
}

TEST(StationClock, OutsidePassesTheSteadyClockTimesTheSpeedCarriesItOn) {
    for (int factor : {1, 4, 16}) {
        day_us = 9 * 3600 * second;
        steady_us = 0;
        station_clock clock(fake, 120);
        clock.set_speed(factor);
        std::uint32_t start = clock.ticks();
        steady_us += 10 * second;
        day_us = 2 * 3600 * second; // a step of the host's clock changes nothing
        EXPECT_EQ(
            clock.ticks() - start,
            platform::ticks_at((9 * 3600 + 10 * static_cast<std::uint64_t>(factor)) * second) -
                platform::ticks_at(9 * 3600 * second))
            << "x" << factor;
    }
}

} // namespace
