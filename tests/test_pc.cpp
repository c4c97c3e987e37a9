// The PC services as the station sees them, on the headless machine.
#include "platform/headless/headless_machine.h"
#include "platform/machine/keyboard_buffer.h"
#include "platform/machine/keys.h"
#include "platform/machine/pc.h"
#include "platform/machine/screen.h"
#include "tests/support/screen_access.h"
#include "tests/support/station_pointer.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

// Exercises the pc calls and the keyboard buffer against a scripted machine. Mouse moves, button
// changes, waits and keys are queued first and take effect when a pc call such as kbhit or getch
// reaches a service point, so a test queues its steps, runs them and then reads the results. Mouse
// tests reset the driver before they install a handler, because a reset removes it. What the
// recording handler receives collects in this list, which the tests share.
std::vector<std::uint16_t> handler_calls;
// Only the button bits are kept, so a movement with no button held is recorded as 0.
void record_handler(std::uint16_t buttons) {
    handler_calls.push_back(buttons);
}

class PcTest : public ::testing::Test {
  protected:
    // The list outlives each test, so it is emptied here along with the fresh machine; otherwise
    // calls from an earlier test would be counted.
    void SetUp() override {
        headless::start();
        handler_calls.clear();
    }
    // Runs the queued steps: every step that is due runs at one service point.
    static void run_steps() {
        while (!headless::script_done()) pc::kbhit();
    }
};

TEST_F(PcTest, MotionCountersAccumulateAndAreClearedByTheRead) {
    EXPECT_EQ(pc::mouse_reset(), 3);
    headless::move(10, 20);
    headless::wait(0.1);
    headless::move(5, 25);
    run_steps();
    std::int16_t h = 0, v = 0;
    // The counters hold the signed sum of the movements, not the distance covered: 10 - 5 = 5
    // across and 20 + 5 = 25 down.
    pc::mouse_read_motion(&h, &v);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(v, 25);
    pc::mouse_read_motion(&h, &v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
}

TEST_F(PcTest, HandlerSeesMovementAndLeftRightChangesButNotTheMiddleAlone) {
    pc::mouse_reset();
    pc::mouse_set_handler(31, record_handler);
    headless::move(3, 4);
    headless::press(headless::left);
    headless::press(headless::middle);
    headless::move(5, 5);
    headless::release(headless::middle);
    headless::press(headless::right);
    headless::release(headless::left);
    headless::release(headless::right);
    headless::move(5, 5); // no movement: no event
    run_steps();
    // One entry per event, holding the buttons down after it: left is 1, right 2, middle 4. The
    // middle press adds no entry but shows in the next movement as 1 + 4 = 5; its release shows in
    // the right press, 1 + 2 = 3.
    EXPECT_EQ(handler_calls, (std::vector<std::uint16_t>{0, 1, 5, 3, 2, 0}));
}

TEST_F(PcTest, EventMaskSelectsTheEvents) {
    pc::mouse_reset();
    pc::mouse_set_handler(2 | 4, record_handler); // left pressed and released only
    headless::move(30, 30);
    headless::press(headless::right);
    headless::press(headless::left);
    headless::release(headless::left);
    run_steps();
    // The mask chooses which events call the handler, not which buttons it reports: the right
    // press makes no call, yet its bit is in both values, 3 and then 2.
    EXPECT_EQ(handler_calls, (std::vector<std::uint16_t>{3, 2}));
}

TEST_F(PcTest, ResetRemovesTheHandlerAndStartsThePointerAtTheOrigin) {
    pc::mouse_reset();
    pc::mouse_set_handler(31, record_handler);
    headless::move(100, 50);
    run_steps();
    // The reset must also drop the 100, 50 already counted; if they stayed, the read below would
    // give 220, 110.
    pc::mouse_reset();
    headless::move(120, 60);
    run_steps();
    EXPECT_EQ(handler_calls.size(), 1u);
    std::int16_t h = 0, v = 0;
    pc::mouse_read_motion(&h, &v);
    EXPECT_EQ(h, 120); // measured from (0, 0), where the reset put the pointer
    EXPECT_EQ(v, 60);
}

TEST_F(PcTest, NoHandlerIsCalledAfterExit) {
    pc::mouse_reset();
    pc::mouse_set_handler(31, record_handler);
    try {
        pc::exit(4);
        FAIL() << "pc::exit returned";
    } catch (const headless::exit_called& e) {
        EXPECT_EQ(e.status, 4);
    }
    // Here exit is an exception and the machine goes on running its script, so these steps do
    // happen and the empty list shows that the handler was cut off.
    headless::move(10, 10);
    headless::press(headless::left);
    run_steps();
    EXPECT_TRUE(handler_calls.empty());
}

TEST_F(PcTest, StationPointerStaysUnderTheHostPointerWithoutDrift) {
    pc::mouse_reset();
    pc::mouse_set_handler(31, station_pointer::handler);
    station_pointer::reset();
    struct point {
        int x, y;
    };
    // Out of the screen and back again: the driver holds the pointer at the edge, so the
    // counters never carry motion the station cannot follow.
    for (point p : {point{400, 300}, point{-50, 700}, point{799, 599}, point{2000, -5}, point{1, 1},
                    point{0, 0}, point{798, 2}}) {
        // Each point runs before the next is queued, so every stop is compared. From 400, 300 to
        // -50, 700 the counters may carry only -400, 299; the full -450, 400 would leave the two
        // pointers apart on the way back.
        headless::move(p.x, p.y);
        run_steps();
        EXPECT_EQ(station_pointer::x, std::clamp(p.x, 0, 799));
        EXPECT_EQ(station_pointer::y, std::clamp(p.y, 0, 599));
    }
}

TEST_F(PcTest, InterruptVectorTellsWhetherTheDriverIsInstalled) {
    const std::uint8_t* v = pc::mouse_interrupt_vector();
    // An assertion that ends the test, since the next line reads through the pointer.
    ASSERT_NE(v, nullptr);
    EXPECT_NE(*v, 0xCF);
    headless::config cfg;
    cfg.mouse = false;
    headless::start(cfg);
    EXPECT_EQ(pc::mouse_interrupt_vector(), nullptr);
}

TEST_F(PcTest, KbhitLeavesTheKeyAndGetchTakesIt) {
    EXPECT_EQ(pc::kbhit(), 0);
    headless::key('a');
    headless::key(13);
    EXPECT_NE(pc::kbhit(), 0);
    EXPECT_NE(pc::kbhit(), 0);
    EXPECT_EQ(pc::getch(), 'a');
    EXPECT_NE(pc::kbhit(), 0);
    EXPECT_EQ(pc::getch(), 13);
    EXPECT_EQ(pc::kbhit(), 0);
}

// Ctrl and Alt with a key, and keys the PC never had, as the keyboard buffer then holds them.
TEST_F(PcTest, ModifiedAndUnknownKeysGoInAsThePcGivesThem) {
    // Ctrl with a letter gives one code, its place in the alphabet (z is 26). Alt gives two, a 0
    // and then the key's own code, so a reader that gets 0 must read once more.
    struct {
        char c;
        bool ctrl, alt;
        std::vector<int> codes; // none: the key gives nothing
    } cases[] = {
        {'a', true, false, {1}},       {'z', true, false, {26}},     {'q', false, true, {0, 0x10}},
        {'m', false, true, {0, 0x32}}, {'1', false, true, {0, 120}}, {'0', false, true, {0, 129}},
        {'1', true, false, {}},        {'-', false, true, {}},       {'a', false, false, {}},
    };
    for (const auto& c : cases) {
        platform::clear_keys();
        // The result tells whether anything was put in the buffer, so it must be false exactly
        // where no codes are listed.
        EXPECT_EQ(platform::push_modified_key(c.c, c.ctrl, c.alt), !c.codes.empty()) << c.c;
        std::vector<int> got;
        while (platform::key_waiting()) got.push_back(platform::read_key());
        EXPECT_EQ(got, c.codes) << c.c << (c.ctrl ? " with Ctrl" : "")
                                << (c.alt ? " with Alt" : "");
    }
    platform::clear_keys();
    platform::push_unknown_key();
    EXPECT_EQ(platform::read_key(), 0);
    EXPECT_EQ(platform::read_key(), 0);
    EXPECT_FALSE(platform::key_waiting());
}

TEST_F(PcTest, GetchWaitsForTheKeyAtServicePoints) {
    headless::wait(2);
    headless::key('x');
    double before = headless::now();
    EXPECT_EQ(pc::getch(), 'x');
    // The wait passes on the machine's own clock, which getch moves forward until the key is due.
    EXPECT_NEAR(headless::now() - before, 2.0, 0.02);
    EXPECT_THROW(pc::getch(), headless::script_failure); // nothing more will come
}

TEST_F(PcTest, RandStaysInRangeAndASeedRepeatsTheSequence) {
    pc::srand(1);
    // From seed 1 the state becomes 1103515245 + 12345 = 1103527590, and dividing by 65536 gives
    // 16838.
    EXPECT_EQ(pc::rand(), 16838); // the C standard's example generator
    std::vector<int> first, again;
    std::set<int> seen;
    pc::srand(12345);
    for (int i = 0; i < 20000; ++i) {
        int r = pc::rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, pc::rand_max);
        if (i < 50) first.push_back(r);
        seen.insert(r);
    }
    // Guards against a generator that stays in range but soon falls into a short cycle.
    EXPECT_GT(seen.size(), 10000u);
    pc::srand(12345);
    for (int i = 0; i < 50; ++i) again.push_back(pc::rand());
    EXPECT_EQ(first, again);
}

TEST_F(PcTest, RandomizeSeedsFromTheMachinesSeed) {
    headless::config cfg;
    cfg.seed = 777;
    headless::start(cfg);
    pc::randomize();
    int a = pc::rand();
    pc::srand(777);
    // Equal first values show that randomize took the configured 777 as its seed.
    EXPECT_EQ(a, pc::rand());
}

TEST(Itoa, FormatsLikeTheCLibrary) {
    struct row {
        int value, radix;
        const char* text;
    } rows[] = {{0, 10, "0"},
                {7, 10, "7"},
                {-5, 10, "-5"},
                {32767, 10, "32767"},
                {-32768, 10, "-32768"},
                {INT_MAX, 10, "2147483647"},
                {INT_MIN, 10, "-2147483648"},
                {255, 16, "ff"},
                {5, 2, "101"}};
    for (const row& r : rows) {
        // The old text shows whether the terminator is written: "0" without one would read
        // "0arbage". INT_MIN is among the rows because its magnitude does not fit an int, so plain
        // negation would overflow.
        char buf[40] = "garbage";
        EXPECT_EQ(pc::itoa(r.value, buf, r.radix), buf);
        EXPECT_STREQ(buf, r.text) << r.value << " radix " << r.radix;
    }
}

TEST_F(PcTest, PaletteRegistersLoadAtOnceAndMarkTheScreenChanged) {
    std::uint8_t table[768];
    // 256 colours of three components, each kept within 0 to 63.
    for (int i = 0; i < 768; ++i) table[i] = static_cast<std::uint8_t>(i % 64);
    // Taken before the load, as the test needs the count to rise because of it.
    auto generation = platform::screen().generation;
    pc::set_palette_registers(table);
    EXPECT_GT(platform::screen().generation, generation);
    EXPECT_EQ(std::vector<std::uint8_t>(fixture::palette(), fixture::palette() + 768),
              std::vector<std::uint8_t>(table, table + 768));
}

} // namespace
