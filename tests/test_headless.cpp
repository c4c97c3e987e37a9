// The headless machine itself: its virtual clock, the order and timing of scripted steps, the
// script file format, PNG pictures, and the command line of the program.
#include "app/command_line.h"
#include "platform/headless/headless_machine.h"
#include "platform/machine/bios_clock.h"
#include "platform/machine/file_stream.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/pc.h"
#include "platform/machine/screen.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace md = platform::mouse_driver;

// Fixed names in the shared temporary directory: two callers using the same name get the same
// file. Cases that may run side by side add their process number to the name.
std::string temp_path(const std::string& name) {
    return (fs::temp_directory_path() / ("fuelsim_test_" + name)).string();
}

std::string write_file(const std::string& name, const std::string& text) {
    std::string path = temp_path(name);
    // The unnamed stream is destroyed at the semicolon, which flushes and closes the file, so a
    // caller can hand the path to load_script at once. Existing contents are truncated, so one
    // name can serve a whole loop of cases.
    std::ofstream(path) << text;
    return path;
}

// ---- Virtual clock ---------------------------------------------------------------------------

// The moment (in milliseconds after midnight) at which the tick counter reaches each value of
// the clock's table, worked out by hand from 1,193,182 / 65,536 ticks a second.
TEST(VirtualClock, TicksReachEachValueAtItsMoment) {
    struct row {
        std::int64_t ms;
        std::uint32_t ticks;
    } rows[] = {{989, 18},          {1044, 19},          {9997, 182},         {32756246, 596377},
                {32756301, 596378}, {65512547, 1192755}, {65512602, 1192756}, {86399799, 1573039}};
    for (const row& r : rows) {
        headless::config cfg;
        // The start takes whole seconds here and the service points supply the milliseconds:
        // 32,756,246 ms starts at 32,756 s and leaves 246 passes.
        cfg.clock_seconds = static_cast<int>(r.ms / 1000);
        cfg.pass_rate = 1000; // one service point a millisecond
        headless::start(cfg);
        // Stops one pass short of the moment. For 989 ms that is 988 passes: 0.988 s x 18.2065 is
        // 17.99, still tick 17, and the next pass gives 18.006, tick 18. The table needs at least
        // 1 ms past a whole second in each row for this to work.
        for (std::int64_t i = 0; i < r.ms % 1000 - 1; ++i) pc::kbhit();
        EXPECT_EQ(pc::ticks(), r.ticks - 1) << "one millisecond before tick " << r.ticks;
        pc::kbhit();
        EXPECT_EQ(pc::ticks(), r.ticks) << "at " << r.ms << " ms";
    }
}

TEST(VirtualClock, StartsAtTheClockTimeAndWrapsAtMidnight) {
    headless::config cfg;
    cfg.clock_seconds = 0;
    headless::start(cfg);
    // Reading ticks() or now() is not a service point and moves no time; the count of exactly 120
    // at the end of this test depends on that.
    EXPECT_EQ(pc::ticks(), 0u);
    EXPECT_DOUBLE_EQ(headless::now(), 0.0);

    cfg.clock_seconds = 86399;
    cfg.pass_rate = 120;
    headless::start(cfg);
    // The count reaches a day's 1,573,039 before midnight and stays there until midnight.
    for (int i = 0; i < 119; ++i) pc::kbhit();
    EXPECT_EQ(pc::ticks(), 1573039u);
    // Pass 120 of 120 lands on midnight exactly. The tick counter goes back to 0 there, but now()
    // runs on to 86400, so code that measures durations with now() needs no correction for
    // midnight.
    pc::kbhit();
    EXPECT_EQ(pc::ticks(), 0u);
    EXPECT_DOUBLE_EQ(headless::now(), 86400.0);
    EXPECT_EQ(headless::service_count(), 120u);
}

// At 120 passes a second a step is 8333.33 microseconds. A clock that added a rounded 8333 each
// time would lose a third of a microsecond a pass, 24 ms over these 72,000 passes, so the time has
// to be derived from the pass number instead.
TEST(VirtualClock, ManyPassesDoNotDrift) {
    headless::config cfg;
    cfg.clock_seconds = 0;
    cfg.pass_rate = 120;
    headless::start(cfg);
    for (int i = 0; i < 120 * 600; ++i) pc::kbhit();
    EXPECT_DOUBLE_EQ(headless::now(), 600.0);
}

// Service point n is at n / pass_rate seconds rounded down to the microsecond after the start
// (a whole second, or a microsecond within one), at pass rates that divide a second and at rates
// that leave a remainder at every point, and its tick count is that moment's, across midnight
// too.
TEST(VirtualClock, EachServicePointIsAtItsOwnMicrosecond) {
    // The starts near the end of the day make the run cross midnight: from 86398 s at rate 1 the
    // second point is midnight, and from 86399.999999 s the first point is at midnight or beyond
    // it at all six rates.
    const struct {
        int seconds, microseconds;
    } starts[] = {{3600, 0}, {86398, 0}, {3600, 437500}, {86399, 999999}, {0, 1}};
    for (const auto [start, micro] : starts)
        for (const int rate : {1, 7, 120, 113, 1000, 999983}) {
            headless::config cfg;
            cfg.clock_seconds = start;
            cfg.clock_microseconds = micro;
            cfg.pass_rate = rate;
            headless::start(cfg);
            // Checked before any service point, so a wrong start shows up here and not as an error
            // in every later point. ASSERT ends the test at the first mismatch, which keeps 90,000
            // comparisons from flooding the output.
            ASSERT_EQ(pc::ticks(),
                      platform::ticks_at(static_cast<std::uint64_t>(start * 1'000'000LL + micro)))
                << "the start at " << rate << " from " << start << " s " << micro << " us";
            for (std::int64_t n = 1; n <= 3000; ++n) {
                pc::kbhit();
                // Multiplies before dividing, so just one rounding down happens per point and none
                // is carried over: at rate 7 point 1 is at 142,857 us, and point 7 is at exactly
                // 1,000,000 us, not 999,999. The product reaches 3,000,000,000, which needs the
                // 64-bit n.
                const std::int64_t us = start * 1'000'000LL + micro + n * 1'000'000 / rate;
                // now() is a double in seconds, so its product with a million can fall a hair
                // below the whole number; rounding to nearest, not truncating, recovers the
                // microsecond.
                ASSERT_EQ(std::llround(headless::now() * 1e6), us)
                    << "point " << n << " at " << rate << " from " << start << " s " << micro
                    << " us";
                // The expected time runs on past midnight as now() does, while the tick count
                // belongs to the time of day, hence the remainder by the 86,400,000,000
                // microseconds of a day.
                ASSERT_EQ(pc::ticks(),
                          platform::ticks_at(static_cast<std::uint64_t>(us) % 86'400'000'000ULL))
                    << "point " << n << " at " << rate << " from " << start << " s " << micro
                    << " us";
            }
        }
}

// ---- Scripted steps -------------------------------------------------------------------------

class Script : public ::testing::Test {
  protected:
    // Every test of this fixture begins on a freshly started machine with default settings; the
    // expected times below count on its 120 passes a second. A test that wants other settings
    // calls start again with its own config.
    void SetUp() override { headless::start(); }
    // Steps run inside service points, so something has to keep reaching them. Each kbhit also
    // moves the virtual clock on, which is what lets a pending wait come to its end.
    static void run_steps() {
        while (!headless::script_done()) pc::kbhit();
    }
};

// A wait is timed from the service point that reaches it, not from when it was queued. That point
// is number 1; after 119 more, 119/120 s have gone by and the pointer is still at 0, and point 121
// completes the second and runs the move in the same pass.
TEST_F(Script, WaitHoldsTheFollowingStepsForItsTime) {
    headless::wait(1.0);
    headless::move(10, 10);
    pc::kbhit(); // the wait starts here, 1/120 s after the start
    for (int i = 0; i < 119; ++i) pc::kbhit();
    EXPECT_EQ(md::pointer_x(), 0);
    pc::kbhit();
    EXPECT_EQ(md::pointer_x(), 10);
    EXPECT_TRUE(headless::script_done());
}

TEST_F(Script, StepsThatAreDueRunTogetherInOrder) {
    std::vector<int> order;
    headless::call([&] { order.push_back(1); });
    headless::move(20, 30);
    // Records the pointer as the script itself sees it at this step: 20 proves that the move
    // before it had already taken effect, not merely that the calls kept their order.
    headless::call([&] { order.push_back(md::pointer_x()); });
    headless::key('q');
    headless::call([&] { order.push_back(3); });
    pc::kbhit();
    EXPECT_EQ(order, (std::vector<int>{1, 20, 3}));
    EXPECT_EQ(headless::service_count(), 1u);
    EXPECT_TRUE(headless::script_done());
    // The script is over, but its key is still waiting in the keyboard, so getch returns it
    // instead of failing for want of input.
    EXPECT_EQ(pc::getch(), 'q');
}

TEST_F(Script, EachButtonChangeIsSeenAtAServicePointOfItsOwn) {
    // Two clicks back to back: the program must see the button up between them.
    headless::press(headless::left);
    headless::release(headless::left);
    headless::move(5, 5);
    // This second press cannot share the pass of the release. If steps were run on without a
    // break, the first pass would end with the button down and the release would be invisible to a
    // program that polls once a pass.
    headless::press(headless::left);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        pc::service();
        seen.push_back(md::buttons());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(md::pointer_x(), 5);
}

// The call step reaches a service point while the script is itself being run from one. The step
// must already count as taken by then, or the inner kbhit would start it again; runs staying at 1
// shows that it does.
TEST_F(Script, CodeInAStepMayReachServicePoints) {
    int runs = 0;
    headless::key('k');
    headless::call([&] {
        ++runs;
        EXPECT_NE(pc::kbhit(), 0);
        EXPECT_EQ(pc::getch(), 'k');
    });
    // The move may run at the inner service point or after the call returns; the test leaves that
    // open and asks only that it has run by the end of the outer kbhit.
    headless::move(9, 9);
    pc::kbhit();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(md::pointer_x(), 9);
}

TEST_F(Script, ClickHoldsTheLeftButtonForAShortWhile) {
    headless::click(100, 200);
    pc::kbhit();
    EXPECT_EQ(md::pointer_x(), 100);
    EXPECT_EQ(md::pointer_y(), 200);
    EXPECT_EQ(md::buttons(), 1);
    double pressed_at = headless::now();
    while (md::buttons() != 0) pc::kbhit();
    // The release can be seen only at a service point, so the hold is 0.05 s, 6 passes at 120 a
    // second, give or take one pass.
    EXPECT_NEAR(headless::now() - pressed_at, 0.05, 1.0 / 120);
}

TEST_F(Script, WaitPixelHoldsUntilThePixelHasTheColour) {
    headless::wait_pixel(5, 7, 9, 2.0);
    headless::move(1, 1);
    int moved_at = -1;
    // The loop gives up after 200 passes, about 1.67 virtual seconds, which is less than the 2 s
    // allowed to wait_pixel. A pixel that is not noticed therefore fails the comparison below
    // rather than ending in a script_failure.
    for (int pass = 0; pass < 200 && moved_at < 0; ++pass) {
        if (pass == 60) { // the program draws it, and marks it changed as drawing does
            // The screen is one row after another, 800 pixels wide: x 5, y 7 is index 7 * 800 + 5
            // = 5605.
            platform::screen().pixels[7 * 800 + 5] = 9;
            platform::mark_changed_area(5, 7, 5, 7);
        }
        // The pixel is drawn before this call, and the move is expected in the very same pass: the
        // waiting step looks at the screen at each service point and lets the following steps go
        // on at once.
        pc::kbhit();
        if (md::pointer_x() == 1) moved_at = pass;
    }
    EXPECT_EQ(moved_at, 60);
}

TEST_F(Script, WaitPixelFailsWithTheColourFoundAfterItsTime) {
    platform::screen().pixels[5 * 800 + 5] = 4;
    headless::wait_pixel(5, 5, 9, 0.5);
    double started = headless::now();
    try {
        // Has no limit of its own: the exception is the way out. The message must hold both the
        // step as written in a script and the colour actually found, since that is what tells a
        // reader which picture went wrong.
        for (;;) pc::kbhit();
    } catch (const headless::script_failure& e) {
        std::string message = e.what();
        EXPECT_NE(message.find("waitpixel 5 5 9"), std::string::npos) << message;
        EXPECT_NE(message.find("colour 4"), std::string::npos) << message;
    }
    // Two passes of slack: time is measured from before the first service point, where the wait
    // begins, and its end can be noticed up to a pass late.
    EXPECT_NEAR(headless::now() - started, 0.5, 2.0 / 120);
}

// The two calls differ once no steps are left: service() and an empty getch() mean that the
// program needs input that can no longer come, so they fail; kbhit() is a poll by a program that
// may still be busy, so it goes on.
TEST_F(Script, WaitingForInputAfterTheLastStepFailsButPassesGoOn) {
    headless::move(3, 3);
    pc::service(); // the last step runs here: the program may still react to it
    for (int i = 0; i < 1000; ++i) pc::kbhit();
    EXPECT_THROW(pc::service(), headless::script_failure);
    EXPECT_THROW(pc::getch(), headless::script_failure);
}

// Bounds a program that polls for ever after its script. The counter rises only when kbhit
// returns, so at 10 passes a second 864,001 calls return, a day's 864,000 and one more, and the
// next one throws.
TEST_F(Script, PassesAfterTheScriptEndAfterAVirtualDay) {
    headless::config cfg;
    cfg.pass_rate = 10; // a day in fewer passes
    headless::start(cfg);
    std::uint64_t passes = 0;
    try {
        for (;; ++passes) pc::kbhit();
    } catch (const headless::script_failure& e) {
        EXPECT_NE(std::string(e.what()).find("whole virtual day"), std::string::npos);
    }
    EXPECT_EQ(passes, 86400u * 10 + 1);
}

TEST_F(Script, ShotSavesThePictureAtItsPlaceInTheScript) {
    std::string path = temp_path("shot.png");
    // A picture left by an earlier run would make the check that the file does not exist yet fail,
    // and would hide a shot that saves nothing.
    fs::remove(path);
    headless::wait(0.1);
    headless::shot(path);
    // This pass only starts the wait of 0.1 s, so the shot behind it must not have been taken. A
    // shot saved when it was queued would show up here.
    pc::kbhit();
    EXPECT_FALSE(fs::exists(path));
    run_steps();
    EXPECT_TRUE(fs::exists(path));
}

// ---- PNG --------------------------------------------------------------------------------------

TEST(Png, SavesTheScreenThroughThePaletteInForce) {
    headless::start();
    auto& s = platform::screen();
    s.pixels[0] = 1;
    s.pixels[599 * 800 + 799] = 2;
    s.pixels[300 * 800 + 400] = 3;
    // Three bytes a colour, red, green and blue, each from 0 to 63; colour n starts at byte 3n.
    // Entry 0 stays black, which the untouched pixel (1, 0) checks below.
    std::uint8_t table[768] = {};
    table[3] = 63;                                // 1: red
    table[6 + 1] = 63, table[6 + 2] = 63;         // 2: cyan
    table[9] = 32, table[10] = 1, table[11] = 16; // 3: the in-between values
    pc::set_palette_registers(table);
    std::string path = temp_path("screen.png");
    headless::save_png(path);

    // libpng's simplified reader wants the structure zeroed and its version filled in before the
    // first call. The format is set between the two reading calls, which has libpng convert
    // whatever the file holds to 8-bit RGB, and PNG_IMAGE_SIZE depends on that format, so the
    // buffer is sized after it.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    EXPECT_EQ(image.width, 800u);
    EXPECT_EQ(image.height, 600u);
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    auto at = [&](int x, int y) {
        // Three bytes a pixel with no padding between rows, because the row stride passed to
        // libpng is 0, its natural width. (400, 300) starts at (240,000 + 400) * 3 = 721,200.
        std::size_t i = (static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)) * 3;
        return std::vector<int>{rgb[i], rgb[i + 1], rgb[i + 2]};
    };
    EXPECT_EQ(at(0, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(799, 599), (std::vector<int>{0, 255, 255}));
    // The 6-bit levels are stretched to the full 8 bits: 32 gives 130, 1 gives 4 and 16 gives 65,
    // the nearest whole numbers to level * 255 / 63. Shifting left by two alone would give 128, 4
    // and 64, and 252 for full brightness.
    EXPECT_EQ(at(400, 300), (std::vector<int>{130, 4, 65}));
    EXPECT_EQ(at(1, 0), (std::vector<int>{0, 0, 0}));
}

TEST(Png, AFileThatCannotBeWrittenIsAScriptFailure) {
    headless::start();
    EXPECT_THROW(headless::save_png("/nonexistent-dir/x.png"), headless::script_failure);
}

// A shot's name that holds something other than a regular file: the shot fails at once with
// what it is, never waits on a FIFO (with or without a reader at its other end) and never
// writes through a link, dangling or not. A regular file of that name is replaced.
struct shot_target_case {
    const char* name;
    // Puts the thing to be refused or replaced at the shot's path. By then the other path is a
    // regular file holding "kept", which a case can aim a link at.
    std::function<void(const fs::path& shot, const fs::path& other)> make;
    const char* reason; // nullptr: the shot is saved
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; otherwise
// it would print the raw bytes of the structure.
void PrintTo(const shot_target_case& c, std::ostream* os) {
    *os << c.name;
}

class ShotTarget : public ::testing::TestWithParam<shot_target_case> {};

TEST_P(ShotTarget, IsRefusedAtOnceUnlessARegularFile) {
    const shot_target_case& c = GetParam();
    // A directory of each case's own: ctest runs the cases side by side.
    const fs::path dir =
        temp_path("shot_target_" + std::string(c.name) + "_" + std::to_string(::getpid()));
    // Process numbers are reused, so a run that died before its own cleanup may have left this
    // directory behind.
    fs::remove_all(dir);
    fs::create_directory(dir);
    const fs::path shot = dir / "shot.png", other = dir / "other.dat";
    std::ofstream(other) << "kept";
    // An ASSERT inside one of these functions leaves that function only; the test still goes on
    // from here.
    c.make(shot, other);
    int reader = -1;
    // Without O_NONBLOCK this open would itself wait for a writer. With a reader present, opening
    // the FIFO for writing would succeed straight away, so this case shows that the refusal rests
    // on the kind of file and not on a failed open.
    if (std::string(c.name) == "FifoWithAReader")
        reader = ::open(shot.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    headless::start();
    // SIGALRM's default action ends the process, so a hang becomes a failed test. The alarm(0)
    // after the call cancels it, or it would strike a later test of the same process.
    alarm(20); // a shot that waits would hold the test for ever
    std::string message;
    try {
        headless::save_png(shot.string());
    } catch (const headless::script_failure& e) {
        message = e.what();
    }
    alarm(0);
    if (reader >= 0) ::close(reader);
    if (c.reason == nullptr) {
        EXPECT_EQ(message, "");
        // symlink_status looks at the name itself without following it, so a link to a regular
        // file would not pass for one.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(shot)));
        EXPECT_GT(fs::file_size(shot), 100u);
    } else {
        EXPECT_EQ(message, "cannot write the picture " + shot.string() + ": " + c.reason);
    }
    // Checked for every case, not just the links: the neighbouring file must come through
    // unchanged whatever stood at the shot's path.
    std::ifstream kept(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept")
        << "written through a link";
    EXPECT_FALSE(fs::exists(dir / "planted.png")) << "a dangling link made a file";
    fs::remove_all(dir);
}

// The last argument makes the case's name part of the test's name. GoogleTest wants such names
// unique and made of letters and digits, so new cases should keep to that.
INSTANTIATE_TEST_SUITE_P(
    kinds, ShotTarget,
    ::testing::Values(shot_target_case{"RegularFile",
                                       [](const fs::path& shot, const fs::path&) {
                                           std::ofstream(shot) << std::string(100000, 'x');
                                       },
                                       nullptr},
                      shot_target_case{"Fifo",
                                       [](const fs::path& shot, const fs::path&) {
                                           ASSERT_EQ(::mkfifo(shot.c_str(), 0600), 0);
                                       },
                                       "not a regular file but a FIFO"},
                      shot_target_case{"FifoWithAReader",
                                       [](const fs::path& shot, const fs::path&) {
                                           ASSERT_EQ(::mkfifo(shot.c_str(), 0600), 0);
                                       },
                                       "not a regular file but a FIFO"},
                      shot_target_case{"LinkToAFile",
                                       [](const fs::path& shot, const fs::path& other) {
                                           fs::create_symlink(other, shot);
                                       },
                                       "not a regular file but a symbolic link"},
                      shot_target_case{"DanglingLink",
                                       [](const fs::path& shot, const fs::path& other) {
                                           // The target is a name that does not exist in the
                                           // case's own directory. Opening the link to create a
                                           // file would make that target, which the test looks for
                                           // afterwards.
                                           fs::create_symlink(other.parent_path() / "planted.png",
                                                              shot);
                                       },
                                       "not a regular file but a symbolic link"},
                      shot_target_case{
                          "Directory",
                          [](const fs::path& shot, const fs::path&) { fs::create_directory(shot); },
                          "not a regular file but a directory"}),
    [](const ::testing::TestParamInfo<shot_target_case>& info) { return info.param.name; });

// ---- Script files -----------------------------------------------------------------------------

TEST(ScriptFile, SettingsGoToTheConfigAndCommandsAreQueued) {
    // Besides the commands, the text tries the format's edges: comment and blank lines, a carriage
    // return before the newline, leading spaces, and "key #", where the # is a key and not the
    // start of a comment.
    std::string path = write_file("good.txt", "# a comment\n"
                                              "\n"
                                              "clock 09:05:50\r\n"
                                              "seed 99\n"
                                              "  nomouse\n"
                                              "passrate 60\n"
                                              "move 10 20\n"
                                              "press right\n"
                                              "release right\n"
                                              "key enter\n"
                                              "key #\n"
                                              "key space\n"
                                              "wait 0.5\n"
                                              "click 799 599\n"
                                              "waitpixel 0 0 0 1.5\n"
                                              "waitpixel 0 0 0\n");
    headless::config cfg;
    // Loading comes before starting: clock, seed, mouse and pass rate are read from the config by
    // start, while the commands have to be there to run after it.
    headless::load_script(path, cfg);
    EXPECT_EQ(cfg.clock_seconds, 9 * 3600 + 5 * 60 + 50);
    EXPECT_EQ(cfg.seed, 99u);
    EXPECT_FALSE(cfg.mouse);
    EXPECT_EQ(cfg.pass_rate, 60);
    headless::start(cfg);
    pc::kbhit();
    EXPECT_EQ(md::pointer_x(), 10);
    EXPECT_EQ(md::pointer_y(), 20);
    // The keys stand behind the release, which needs a service point of its own, so they have not
    // been typed after the single kbhit above. getch has to reach further service points while it
    // waits for them; enter arrives as code 13.
    EXPECT_EQ(pc::getch(), 13);
    EXPECT_EQ(pc::getch(), '#');
    EXPECT_EQ(pc::getch(), ' ');
    while (!headless::script_done()) pc::kbhit();
    EXPECT_EQ(md::pointer_x(), 799);
    EXPECT_EQ(md::buttons(), 0);
    // The waits, plus a service point or so for each of the four button changes.
    EXPECT_NEAR(headless::now() - cfg.clock_seconds, 0.5 + 0.05, 7.0 / 60);
}

// The clock's time of day, to the second or to the microsecond within it.
TEST(ScriptFile, TheClockTakesAFractionOfASecond) {
    // The digits after the point are a decimal fraction, not a number of microseconds: .4375 is
    // 437,500 and .5 is 500,000, so trailing zeros change nothing. The first row has no fraction
    // and must still overwrite the 123 with 0.
    const struct {
        const char* line;
        int seconds, microseconds;
    } cases[] = {{"clock 10:00:00", 36000, 0},
                 {"clock 10:00:00.4375", 36000, 437500},
                 {"clock 10:00:00.437500", 36000, 437500},
                 {"clock 23:59:59.999999", 86399, 999999},
                 {"clock 00:00:00.000001", 0, 1},
                 {"clock 9:05:50.5", 32750, 500000}};
    for (const auto& c : cases) {
        headless::config cfg;
        cfg.clock_microseconds = 123; // a script's clock sets both
        headless::load_script(write_file("clock.txt", std::string(c.line) + "\n"), cfg);
        EXPECT_EQ(cfg.clock_seconds, c.seconds) << c.line;
        EXPECT_EQ(cfg.clock_microseconds, c.microseconds) << c.line;
    }
}

TEST(ScriptFile, MalformedLinesNameTheFileAndLineAndQueueNothing) {
    // The rows probe limits as well as spelling: x stops at 799, a colour at 255, a fraction of a
    // second at six digits, and 1e400 is beyond a double. The last row is two lines, both well
    // formed alone; the setting is refused because it comes after a command.
    const char* bad[] = {"move 10",
                         "move 800 10",
                         "move -1 0",
                         "move 1 2 3",
                         "click 1 x",
                         "press up",
                         "release",
                         "key ab",
                         "key",
                         "wait -1",
                         "wait soon",
                         "wait 1e400",
                         "clock 25:00:00",
                         "clock 10:00",
                         "clock 10:00:00x",
                         "clock 10:00:00.",
                         "clock 10:00:00.1234567",
                         "clock 10:00:00.-5",
                         "clock 10:00:00.5x",
                         "clock 10:00:00.5.5",
                         "clock 10:00.5",
                         "seed -1",
                         "nomouse 1",
                         "passrate 0",
                         "waitpixel 1 2 256",
                         "waitpixel 1 2",
                         "shot a.bmp",
                         "shot",
                         "frobnicate",
                         "move 1 2\nseed 3"};
    for (const char* line : bad) {
        std::string path = write_file("bad.txt", std::string("# first\nmove 5 5\n") + line + "\n");
        headless::config cfg;
        headless::start(cfg);
        try {
            headless::load_script(path, cfg);
            ADD_FAILURE() << "accepted: " << line;
        } catch (const headless::script_failure& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(path + ":"), std::string::npos) << message;
            EXPECT_TRUE(message.find(":3:") != std::string::npos ||
                        message.find(":4:") != std::string::npos)
                << message;
        }
        EXPECT_TRUE(headless::script_done()) << "steps queued for: " << line;
    }
    headless::config cfg;
    // A file that cannot be opened is reported by the same exception as a malformed one, so
    // callers have one kind of failure to handle.
    EXPECT_THROW(headless::load_script(temp_path("missing.txt"), cfg), headless::script_failure);
}

// Scripts have limits: a regular file of at most 4 MB, lines of at most 4096 characters, no
// NUL byte; a message quotes at most 40 characters of a bad word, unprintable bytes escaped.
struct refused_case {
    const char* name;
    // A function and not a ready path, because the parameters are built for every case when the
    // suite is registered. The file, directory or FIFO is made only by the process that runs the
    // case.
    std::function<std::string()> make; // the path of the script
    std::string says;
};

void PrintTo(const refused_case& c, std::ostream* os) {
    *os << c.name;
}

class refused_script : public ::testing::TestWithParam<refused_case> {};

TEST_P(refused_script, FailsWithAShortMessageAndQueuesNothing) {
    const refused_case& c = GetParam();
    std::string path = c.make();
    headless::config cfg;
    headless::start(cfg);
    alarm(20); // a script that is waited on or read without end ends the test
    std::string message;
    try {
        headless::load_script(path, cfg);
        ADD_FAILURE() << "accepted";
    } catch (const headless::script_failure& e) {
        message = e.what();
    }
    alarm(0);
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    // Holds the message to a fixed length beyond the path. Quoting the 3,000-letter word of one
    // case in full would break it.
    EXPECT_LT(message.size(), path.size() + 160) << message;
    EXPECT_TRUE(headless::script_done());
    std::error_code ec;
    // True unless the path begins with /dev/, so the device case does not try to delete a device
    // node. The error code keeps a failed cleanup from throwing.
    if (path.rfind("/dev/", 0) != 0) fs::remove_all(path, ec);
}

std::string unique_path(const char* name) {
    return temp_path(std::to_string(::getpid()) + "_" + name);
}
std::string script_of(const char* name, const std::string& text) {
    std::string path = unique_path(name);
    // Writes as many bytes as the string holds, including a NUL, since the length comes from the
    // string and not from a terminator.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// In the first case the explicit length 28 is needed: 9 bytes of "move 5 5" with its newline, 9 of
// "click 500", the NUL, and 9 of the rest. Without it the string would stop at the NUL and the
// script would read as a plain short line.
INSTANTIATE_TEST_SUITE_P(
    limits, refused_script,
    ::testing::Values(
        refused_case{
            "NulInANumber",
            [] { return script_of("nul.txt", std::string("move 5 5\nclick 500\0junk 560\n", 28)); },
            ":2: the line holds a NUL byte"},
        refused_case{
            "LongLine",
            [] { return script_of("long.txt", "wait 1\n# " + std::string(5000, 'x') + "\n"); },
            ":2: the line is longer than 4096 characters"},
        refused_case{"LargeFile",
                     [] {
                         // Each line is 1003 bytes, well under the limit for a line, so the size
                         // of the file is all that can be refused. The loop stops at 4,182 lines,
                         // 4,194,546 bytes, just past 4 MB.
                         std::string line = "# " + std::string(1000, '-') + "\n";
                         std::string text;
                         while (text.size() <= 4 * 1024 * 1024) text += line;
                         return script_of("large.txt", text);
                     },
                     "cannot read the script: it is larger than 4 MB"},
        refused_case{"Directory",
                     [] {
                         std::string path = unique_path("dir");
                         fs::create_directory(path);
                         return path;
                     },
                     "cannot read the script: it is a directory"},
        refused_case{"Fifo",
                     [] {
                         // Nothing ever writes to this FIFO, so a loader that simply opened it for
                         // reading would block until the alarm.
                         std::string path = unique_path("fifo");
                         ::mkfifo(path.c_str(), 0600);
                         return path;
                     },
                     "cannot read the script: it is not a regular file"},
        refused_case{"Device", [] { return std::string("/dev/null"); },
                     "cannot read the script: it is not a regular file"},
        refused_case{"LongBadWord",
                     [] { return script_of("word.txt", "key " + std::string(3000, 'a') + "\n"); },
                     "not \"" + std::string(40, 'a') + "\"..."},
        refused_case{"UnprintableBadWord",
                     [] { return script_of("escape.txt", "press \x1b[2J\n"); },
                     "not \"\\x1B[2J\""}),
    [](const ::testing::TestParamInfo<refused_case>& info) { return info.param.name; });

// ---- The program's command line ----------------------------------------------------------------

int program_status = 0;
// Polls, so it keeps the script moving until the key arrives. pc::exit does not end the process
// under boot: the status comes back as boot's result, which is what lets these tests compare it.
void program_that_exits() {
    while (pc::kbhit() == 0) {
    }
    pc::exit(program_status);
}
void program_that_returns() {}
void program_that_waits() {
    for (;;) pc::service();
}

// Builds the arguments as main would get them: the program's name first, a null pointer last and
// not counted. The name is inserted before any pointer is taken, because inserting moves the
// strings, and args outlives the call, so the pointers hold until boot returns.
int boot_with(std::vector<std::string> args, void (*program)()) {
    args.insert(args.begin(), "fuelsim");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return app::boot(static_cast<int>(argv.size()) - 1, argv.data(), program);
}

TEST(Boot, ScriptedRunsEndWithTheProgramsStatus) {
    std::string script = write_file("boot.txt", "clock 08:00:00\nwait 1\nkey x\n");
    program_status = 5;
    EXPECT_EQ(boot_with({"--script", script}, program_that_exits), 5);
    EXPECT_EQ(boot_with({"--script", script}, program_that_returns), 0);
    testing::internal::CaptureStderr();
    // This program never reads the key x; it keeps calling service, which fails once the script
    // has run out. Boot turns that script_failure into status 3 and a line on stderr.
    EXPECT_EQ(boot_with({"--script", script}, program_that_waits), 3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "fuelsim: the program is waiting for input after the end of the script"),
              std::string::npos);
    // A move with one coordinate, on the first line: the run ends with 3 as well, although the
    // program itself would have returned 0.
    std::string broken = write_file("broken.txt", "move 1\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_with({"--script", broken}, program_that_returns), 3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(broken + ":1:"), std::string::npos);
}

// A scripted run saves its files on the disk, as the window does; the headless machine of tests
// and replications, whose files are temporary, only flushes them.
void program_that_saves() {
    file_stream f;
    f.open_update(temp_path("saved.dat").c_str());
    f.write("x", 1);
    f.sync();
}

TEST(Boot, ScriptedRunsSaveTheirFilesOnTheDisk) {
    std::string script = write_file("saves.txt", "wait 1\n");
    // The counter belongs to the whole process and other tests may have raised it, so only the
    // difference is meaningful.
    std::uint64_t before = file_stream::syncs_done();
    EXPECT_EQ(boot_with({"--script", script}, program_that_saves), 0);
    EXPECT_EQ(file_stream::syncs_done(), before + 1);
    // Started directly and not through boot, the machine goes back to flushing: the same program
    // calls sync again and the count stays where it was.
    headless::start();
    program_that_saves();
    EXPECT_EQ(file_stream::syncs_done(), before + 1);
}

// SIGTERM, SIGINT and SIGHUP end a scripted run at its next service point with 128 + n, as
// the shell shows a process that the signal ended; never 0.
int raised_signal = 0;
void program_that_is_signalled() {
    // raise returns after the signal has been handled, so the loop below is reached and the run
    // ends from a service point.
    std::raise(raised_signal);
    for (;;) pc::service();
}

TEST(Boot, ScriptedRunsEndedByASignalEndWithItsStatus) {
    // The 100 s wait keeps the script unfinished, so the run cannot end with the status 3 of a
    // program waiting after its script.
    std::string script = write_file("signalled.txt", "wait 100\n");
    // 128 plus the signal's number: SIGTERM 15 gives 143, SIGINT 2 gives 130 and SIGHUP 1 gives
    // 129.
    for (auto [sig, status] : {std::pair{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}}) {
        raised_signal = sig;
        EXPECT_EQ(boot_with({"--script", script}, program_that_is_signalled), status) << sig;
    }
    // The next run starts with no signal noted.
    EXPECT_EQ(boot_with({"--script", script}, program_that_returns), 0);
}

// What each command line says and ends with is checked from the outside (check_cli.sh), each in
// a process of its own. Within one process, each call reads its command line afresh: what one
// call read, or failed to, leaves nothing behind for the next.
TEST(Boot, EachCallReadsItsCommandLineAfresh) {
    struct call {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const std::vector<call> calls = {
        {{"--script"},
         5,
         "",
         "fuelsim: option '--script' needs an argument (try 'fuelsim --help')\n"},
        {{"--frobnicate"},
         5,
         "",
         "fuelsim: unknown option '--frobnicate' (try 'fuelsim --help')\n"},
        {{"-q", "--help"}, 5, "", "fuelsim: unknown option '-q' (try 'fuelsim --help')\n"},
        {{"--version"}, 0, "fuelsim " FUELSIM_VERSION "\n", ""},
        {{"batch", "--frobnicate"},
         5,
         "",
         "fuelsim: '--frobnicate' is not an option of batch (try 'fuelsim batch --help')\n"},
    };
    // The second round puts the first command line behind the last one, so each of them also runs
    // after a different failed or finished reading. Parser state that survived a call would change
    // a message or a status there.
    for (int round = 0; round < 2; ++round) {
        for (const call& c : calls) {
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            EXPECT_EQ(boot_with(c.args, program_that_returns), c.status) << c.args.front();
            // Both captures are taken before the next call starts new ones, since GoogleTest
            // allows one capture of a stream at a time. Comparing whole texts also shows that an
            // error leaves stdout empty, as with "-q --help", where no help appears.
            const std::string err = testing::internal::GetCapturedStderr();
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(err, c.err) << c.args.front();
            EXPECT_EQ(out, c.out) << c.args.front();
        }
    }
}

} // namespace
