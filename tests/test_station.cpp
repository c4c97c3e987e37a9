// The station's options and state, its clock, and what the run screen shows: the status bar,
// the lanes and pumps, the pump panes and the station totals.
#include "tests/support/fixture.h"

#include <cmath>

using namespace fixture;

namespace {

// What the program starts with, taken before any test has touched it.
struct start_state {
    std::int16_t fill_time, fill_time2, total_veh, fill_veh_present, fill_veh_present2;
    std::uint32_t refresh_time;
};
// Initialised at namespace scope, so the globals are copied before any test body runs and can
// write to them. The values fill the fields by position, so a field that is moved or added in
// start_state must be moved or added here too.
const start_state at_start = {fill_time,        fill_time2,        total_veh,
                              fill_veh_present, fill_veh_present2, refresh_time};

TEST(options, StartWithOnePumpPeakHourAndAHundredLitres) {
    EXPECT_EQ(at_start.fill_time, 0);
    EXPECT_EQ(at_start.fill_time2, 0);
    EXPECT_EQ(at_start.total_veh, 0);
    EXPECT_EQ(at_start.fill_veh_present, 0);
    EXPECT_EQ(at_start.fill_veh_present2, 0);
    EXPECT_EQ(at_start.refresh_time, 0u);

    // tank_capacity is static and outlives any one Options object. The odd value 650 makes the
    // last check prove that constructing an Options sets it back to 100, rather than passing on a
    // value that was already there.
    Options::tank_capacity = 650;
    Options option;
    EXPECT_EQ(option.no_of_pumps, 1);
    EXPECT_EQ(option.hour, peak_hour);
    EXPECT_EQ(Options::tank_capacity, 100);
}

// ---- The clock ------------------------------------------------------------------------------

// Lets the headless machine run until its tick counter reads exactly `ticks`.
void run_to_tick(std::uint32_t ticks) {
    while (pc::ticks() < ticks) pc::kbhit();
}

// A tick count to bring the machine to, and the reading expected from current_time() at that tick.
struct tick_case {
    std::uint32_t ticks;
    std::int16_t clock;
};

class clock_reading : public ::testing::TestWithParam<tick_case> {};

// The whole part of ticks / 18.2 is kept in 16 signed bits. 182 ticks give 10; 596377 give 32767
// and the next tick 32768, which reads as -32768; 1192756 give 65536, which reads as 0; 1573039
// give 86430, which reads as 86430 - 65536 = 20894.
TEST_P(clock_reading, IsTicksOver18Point2TruncatedTo16Bits) {
    const tick_case& c = GetParam();
    headless::config cfg;
    // A little before the tick wanted, then on one pass (a fraction of a tick) at a time.
    cfg.clock_seconds = static_cast<int>(std::floor(c.ticks * 65536.0 / 1193182.0)) - 1;
    // Small tick counts come out below zero: for 0 ticks the line above gives 0 - 1 = -1, so the
    // start is held at midnight.
    if (cfg.clock_seconds < 0) cfg.clock_seconds = 0;
    headless::start(cfg);
    run_to_tick(c.ticks);
    // run_to_tick stops at the first count that is not below the target, so it would also return
    // if the machine had started or stepped past it. This check makes sure the reading below
    // belongs to exactly this tick.
    ASSERT_EQ(pc::ticks(), c.ticks);
    EXPECT_EQ(current_time(), c.clock);
}

// The values sit in pairs on either side of a change: 18 and 19 for the first second, 596377 and
// 596378 for the sign change, 1192755 and 1192756 for the return to zero. The last is the final
// tick before the counter restarts at midnight.
INSTANTIATE_TEST_SUITE_P(day, clock_reading,
                         ::testing::Values(tick_case{0, 0}, tick_case{18, 0}, tick_case{19, 1},
                                           tick_case{182, 10}, tick_case{596377, 32767},
                                           tick_case{596378, -32768}, tick_case{1192755, -1},
                                           tick_case{1192756, 0}, tick_case{1573039, 20894}));

TEST(clock_arithmetic, WrapsIn16BitsAndComparesByDifference) {
    EXPECT_EQ(clock_add(32767, 5), -32764);
    EXPECT_EQ(clock_add(-32764, -5), 32767);
    EXPECT_EQ(clock_add(-1, 1), 0);
    // Five seconds after 32767 comes -32764: not yet at 32767, reached at -32764 and after.
    EXPECT_FALSE(moment_reached(32767, -32764));
    // The sign of the 16-bit difference, now minus moment, decides. Above, 32767 - (-32764) =
    // 65531 wraps to -5, so the moment is still ahead; equal values give 0 and count as reached.
    // Two lines below, -32764 - 32767 wraps to 5, so it has passed. A plain comparison would get
    // both wrapped cases wrong.
    EXPECT_TRUE(moment_reached(-32764, -32764));
    EXPECT_TRUE(moment_reached(-32760, -32764));
    EXPECT_TRUE(moment_reached(-32764, 32767));
    EXPECT_FALSE(moment_reached(99, 100));
    EXPECT_TRUE(moment_reached(100, 100));
    EXPECT_EQ(sign_extend(-32768), 0xFFFF8000u);
    EXPECT_EQ(sign_extend(32767), 0x7FFFu);
}

// The run clock started on a machine whose clock starts at `clock_seconds`: its first reading.
std::int16_t run_clock_started_at(int clock_seconds) {
    // The machine must be started before start_run_clock(), so that the run clock begins from the
    // time of day set here and not from that of an earlier test.
    headless::config cfg;
    cfg.clock_seconds = clock_seconds;
    headless::start(cfg);
    start_run_clock();
    return run_clock();
}

TEST(run_clock, CarriesOnOverMidnight) {
    std::int16_t before = run_clock_started_at(hms(23, 59, 50));
    EXPECT_EQ(before, current_time()) << "no carry before midnight";
    std::int16_t last = before;
    bool crossed = false;
    // Twenty seconds across midnight, reading the clock at every pass.
    for (int pass = 0; pass < 20 * 120; ++pass) {
        pc::kbhit();
        std::int16_t now = run_clock();
        // The difference is taken in 16 bits, so a step over the wrap from 32767 to -32768 would
        // still count as 1.
        std::int16_t step = clock_add(now, -last);
        ASSERT_GE(step, 0) << "the run clock went back at pass " << pass;
        ASSERT_LE(step, 1) << "the run clock jumped at pass " << pass;
        last = now;
        // Before midnight current_time() reads around 20884 here, so a value under 100 can only
        // come from after the tick counter restarted. Without this the loop could pass without
        // having met midnight at all.
        if (current_time() < 100) crossed = true;
    }
    ASSERT_TRUE(crossed);
    // A moment set just before midnight comes soon after it.
    EXPECT_TRUE(moment_reached(last, clock_add(before, 15)));
    EXPECT_FALSE(moment_reached(last, clock_add(before, 30)));
    // The last reading before midnight is 20894 and the first after it is 0. A carry of 20895
    // therefore makes the run clock go on by exactly one.
    EXPECT_EQ(last, clock_add(current_time(), 20895));
}

// At 09:05:56 current_time() goes from 32767 to -32768. The run clock must tell this drop from the
// one at midnight and add no carry.
TEST(run_clock, GoesStraightOnAcrossTheJumpAt090556) {
    std::int16_t before = run_clock_started_at(hms(9, 5, 50));
    for (int pass = 0; pass < 15 * 120; ++pass) pc::kbhit();
    EXPECT_LT(current_time(), 0);
    EXPECT_EQ(run_clock(), current_time()) << "the jump is no midnight";
    // Wrapped subtraction gives the true time across the sign change: from 32761 to -32760 is
    // -65521, which in 16 bits is 15.
    std::int16_t elapsed = clock_add(run_clock(), -before);
    EXPECT_GE(elapsed, 14);
    EXPECT_LE(elapsed, 16);
}

// ---- The run screen -------------------------------------------------------------------------

class run_screen : public station_at_ten {
  protected:
    // Constructing Options puts tank_capacity back to 100, so a test that wants another fuel
    // figure has to set it after this call. The screen is cleared first, so pixels of an earlier
    // drawing can't satisfy or upset a check.
    void draw(int pumps) {
        Options option;
        option.no_of_pumps = static_cast<std::int16_t>(pumps);
        vb.initveh();
        cleardevice();
        draw_run_screen(option, pump_);
    }
};

// Both corners are inside the rectangle, as in area() below: rows 250 to 420 are 171 rows.
int count_colour(int left, int top, int right, int bottom, int colour) {
    int n = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) n += headless::pixel(x, y) == colour;
    }
    return n;
}

// Colours row by row, so two copies of the same rectangle can be compared with a single equality.
std::vector<std::uint8_t> area(int left, int top, int right, int bottom) {
    std::vector<std::uint8_t> out;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) out.push_back(headless::pixel(x, y));
    }
    return out;
}

TEST_F(run_screen, StatusBarWithWhiteTopAndLeftEdgeAndCaptions) {
    draw(1);
    EXPECT_EQ(headless::pixel(5, 510), 15);
    EXPECT_EQ(headless::pixel(795, 510), 15);
    EXPECT_EQ(headless::pixel(5, 590), 15);
    EXPECT_EQ(headless::pixel(6, 511), 138);
    EXPECT_EQ(headless::pixel(795, 590), 138);
    EXPECT_EQ(headless::pixel(796, 590), 0);
    EXPECT_EQ(headless::pixel(5, 591), 0);
    EXPECT_EQ(headless::pixel(4, 510), 0);
    // "Total Vehicles:" and "Fuel Remaining:" in 222, fifteen 8 x 8 cells from x 300.
    EXPECT_GT(count_colour(300, 520, 419, 527, 222), 100);
    EXPECT_GT(count_colour(300, 550, 419, 557, 222), 100);
    // Taking the columns from 560 on away from the wider count leaves columns 420 to 559. Colour
    // 222 further right doesn't matter to this check.
    EXPECT_EQ(count_colour(420, 512, 790, 589, 222) - count_colour(560, 512, 790, 589, 222), 0)
        << "nothing in the totals' figure fields before the first refresh";
}

TEST_F(run_screen, OnePumpHasOneLaneAndOnePane) {
    draw(1);
    EXPECT_EQ(headless::pixel(0, 95), 222);
    EXPECT_EQ(headless::pixel(799, 190), 222);
    EXPECT_EQ(headless::pixel(549, 95), 222);
    // The pump stands over the lane's upper border.
    EXPECT_EQ(headless::pixel(560, 95), picture_pixel(482 + 10, 15 + 45));
    // The picture's corner (482, 15) lands on (550, 50) and its point (512, 75) on (580, 110), so
    // it is copied unscaled, 31 columns by 61 rows.
    EXPECT_EQ(headless::pixel(550, 50), picture_pixel(482, 15));
    EXPECT_EQ(headless::pixel(580, 110), picture_pixel(512, 75));
    EXPECT_GT(count_colour(60, 500, 163, 507, 222), 50);  // "Pump 1 Status"
    EXPECT_GT(count_colour(40, 520, 167, 527, 222), 50);  // "Current vehicle:"
    EXPECT_GT(count_colour(40, 550, 175, 557, 222), 50);  // "Fuel Consumption:"
    EXPECT_GT(count_colour(585, 100, 632, 107, 222), 20); // "Pump 1"
    // Nothing of pump 2.
    EXPECT_EQ(count_colour(0, 250, 799, 420, 222), 0);
    EXPECT_EQ(count_colour(0, 250, 799, 420, 0), 800 * 171);
    EXPECT_EQ(count_colour(560, 500, 795, 560, 222), 0);
}

TEST_F(run_screen, TwoPumpsHaveTwoLanesAndTwoPanes) {
    draw(2);
    // Lane 2 is lane 1 moved down by 210 rows: borders at 305 and 400 instead of 95 and 190, pump
    // at 260 instead of 50. Its pane is pane 1 moved right by 525 columns.
    EXPECT_EQ(headless::pixel(0, 305), 222);
    EXPECT_EQ(headless::pixel(799, 400), 222);
    EXPECT_EQ(headless::pixel(550, 260), picture_pixel(482, 15));
    EXPECT_EQ(headless::pixel(580, 320), picture_pixel(512, 75));
    EXPECT_EQ(headless::pixel(581, 320), 0);
    EXPECT_GT(count_colour(585, 310, 632, 317, 222), 20); // "Pump 2"
    EXPECT_GT(count_colour(585, 500, 688, 507, 222), 50); // "Pump 2 Status"
    EXPECT_GT(count_colour(565, 520, 692, 527, 222), 50); // "Current vehicle:"
    EXPECT_GT(count_colour(565, 550, 700, 557, 222), 50); // "Fuel Consumption:"
}

struct bar_case {
    int pump;
    int seconds_left;
    int black_to; // last column of the black part
};

class progress_bar : public run_screen, public ::testing::WithParamInterface<bar_case> {};

// Each second left is 8 columns, counted from the bar's first column, which stays black even at
// zero. For pump 1, 24 seconds reach 30 + 24 * 8 = 222; for pump 2, 1 second reaches 555 + 8 =
// 563. A service end already past is drawn like zero.
TEST_P(progress_bar, BlackPartIsTheServiceTimeLeft) {
    const bar_case& c = GetParam();
    draw(2);
    fourwheeler2 v(c.pump == 1 ? 120 : 330);
    v.fuel_consumed = 24;
    std::int16_t end = clock_add(run_clock(), c.seconds_left);
    int left = c.pump == 1 ? 30 : 555;
    if (c.pump == 1) {
        fill_time = end;
        v.Print_Serve_status();
    } else {
        fill_time2 = end;
        v.Print_Serve_status2();
    }
    for (int y = 575; y <= 580; ++y) {
        // The columns just outside the 201 of the bar, and below the rows 574 and 581, must keep
        // the status bar's 138, so the bar can't spill over its frame.
        EXPECT_EQ(headless::pixel(left - 1, y), 138) << "row " << y;
        for (int x = left; x <= c.black_to; ++x) ASSERT_EQ(headless::pixel(x, y), 0) << x;
        for (int x = c.black_to + 1; x <= left + 200; ++x) ASSERT_EQ(headless::pixel(x, y), 1) << x;
        EXPECT_EQ(headless::pixel(left + 201, y), 138) << "row " << y;
    }
    EXPECT_EQ(headless::pixel(left + 100, 574), 138);
    EXPECT_EQ(headless::pixel(left + 100, 581), 138);
}

INSTANTIATE_TEST_SUITE_P(
    time_left, progress_bar,
    ::testing::Values(bar_case{1, 24, 222}, bar_case{1, 0, 30}, bar_case{1, 10, 110},
                      bar_case{2, 24, 747}, bar_case{2, 0, 555}, bar_case{2, 1, 563},
                      // A late refresh after the service end shows nothing left.
                      bar_case{1, -3, 30}, bar_case{2, -1, 555}));

struct pane_shown {
    veh_type kind;
    float litres;
};
struct pane_case {
    int pump;
    pane_shown before, after;
};

void show_pane(int pump, pane_shown shown) {
    fourwheeler1 v(pump == 1 ? 120 : 330);
    v.cveh = shown.kind;
    v.fuel_consumed = shown.litres;
    if (pump == 1) {
        fill_time = clock_add(run_clock(), 5);
        v.Print_Serve_status();
    } else {
        fill_time2 = clock_add(run_clock(), 5);
        v.Print_Serve_status2();
    }
}

class pane_fields : public run_screen, public ::testing::WithParamInterface<pane_case> {};

// The pane drawn once on a clean screen is the reference. The same pane drawn over another
// vehicle's must match it pixel for pixel, which fails if a longer name or figure shows through.
// The count of colour 1 guards against two empty areas being equal.
TEST_P(pane_fields, LeaveNoTraceOfTheVehicleBefore) {
    const pane_case& c = GetParam();
    int left = c.pump == 1 ? 170 : 695;
    draw(2);
    show_pane(c.pump, c.after);
    std::vector<std::uint8_t> fresh = area(left, 512, left + 70, 562);
    EXPECT_GT(std::count(fresh.begin(), fresh.end(), 1), 50) << "texts in colour 1";

    draw(2);
    show_pane(c.pump, c.before);
    show_pane(c.pump, c.after);
    EXPECT_EQ(area(left, 512, left + 70, 562), fresh);
}

// Going from 24 to 6 litres shortens the figure; in the second case the litres stay at 5, so only
// the kind of vehicle changes.
INSTANTIATE_TEST_SUITE_P(vehicles, pane_fields,
                         ::testing::Values(pane_case{1, {jeep, 24}, {bike, 6}},
                                           pane_case{1, {jeep, 5}, {car, 5}},
                                           pane_case{2, {jeep, 24}, {bike, 6}},
                                           pane_case{2, {jeep, 19}, {car, 3}}));

struct totals {
    int vehicles, fuel;
};
struct totals_case {
    totals before, after;
};

// Must follow draw(), which resets tank_capacity through the Options it constructs. Both figures
// are narrowed to 16 bits, so they have to stay within 32767.
void show_totals(totals t) {
    total_veh = static_cast<std::int16_t>(t.vehicles);
    Options::tank_capacity = static_cast<std::int16_t>(t.fuel);
    Print_Station_status();
}

class station_totals : public run_screen, public ::testing::WithParamInterface<totals_case> {};

TEST_P(station_totals, LeaveNoTraceOfTheFiguresBefore) {
    const totals_case& c = GetParam();
    draw(1);
    show_totals(c.after);
    std::vector<std::uint8_t> fresh = area(420, 515, 470, 562);
    EXPECT_GT(std::count(fresh.begin(), fresh.end(), 15), 20) << "figures in colour 15";

    draw(1);
    show_totals(c.before);
    show_totals(c.after);
    EXPECT_EQ(area(420, 515, 470, 562), fresh);
}

// In each case a figure gains or loses a digit: vehicles grow from 9 to 10 or 999 to 1000, fuel
// shrinks from 100 to 95 or 12 to 0.
INSTANTIATE_TEST_SUITE_P(figures, station_totals,
                         ::testing::Values(totals_case{{9, 800}, {10, 776}},
                                           totals_case{{188, 100}, {200, 95}},
                                           totals_case{{999, 12}, {1000, 0}},
                                           totals_case{{10999, 5}, {12000, 0}}));

TEST_F(run_screen, FullTankFitsItsField) {
    draw(1);
    show_totals({0, 800});
    EXPECT_GT(count_colour(425, 550, 448, 557, 15), 20);
    // Three digits of 8 columns fill 425 to 448, so nothing of the figure may appear from 449 on.
    EXPECT_EQ(count_colour(449, 545, 470, 562, 15), 0);
    // The two counts together make up the whole 26 by 11 rectangle, so it holds no colour but the
    // background 138 and the figure's 15.
    EXPECT_EQ(count_colour(425, 550, 450, 560, 138) + count_colour(425, 550, 450, 560, 15),
              26 * 11);
}

} // namespace
