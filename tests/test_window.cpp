// The window back end: where the screen sits in the window, which screen pixel is under the
// host pointer, and the back end itself with SDL's offscreen video driver.
#include "platform/machine/bios_clock.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard_buffer.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/notices.h"
#include "platform/machine/palette_frame.h"
#include "platform/machine/pc.h"
#include "platform/machine/screen.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_geometry.h"
#include "platform/window/window_note.h"
#include "platform/window/window_scaler.h"
#include "platform/window/window_title.h"
#include "tests/support/station_pointer.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using platform::letterbox;
using platform::rect;
using platform::screen_to_window;
using platform::window_to_screen;

TEST(WindowGeometry, WholeScaleFitsTheDesktop) {
    EXPECT_EQ(platform::whole_scale(1920, 1050), 1);
    EXPECT_EQ(platform::whole_scale(1920, 1200), 2);
    EXPECT_EQ(platform::whole_scale(3840, 2100), 3);
    EXPECT_EQ(platform::whole_scale(640, 480), 1);
}

TEST(WindowGeometry, LetterboxKeepsTheProportion) {
    struct row {
        int w, h;
        rect r;
    } rows[] = {{800, 600, {0, 0, 800, 600}},    {1600, 1200, {0, 0, 1600, 1200}},
                {1000, 600, {100, 0, 800, 600}}, {800, 700, {0, 50, 800, 600}},
                {1001, 600, {100, 0, 800, 600}}, {0, 0, {0, 0, 1, 0}}};
    for (const row& r : rows) {
        rect v = letterbox(r.w, r.h);
        EXPECT_EQ(v.x, r.r.x) << r.w << "x" << r.h;
        EXPECT_EQ(v.y, r.r.y) << r.w << "x" << r.h;
        EXPECT_EQ(v.w, r.r.w) << r.w << "x" << r.h;
        EXPECT_EQ(v.h, r.r.h) << r.w << "x" << r.h;
    }
}

TEST(WindowGeometry, PointerMapsToTheScreenPixelShownUnderIt) {
    struct row {
        int win_w, win_h, wx, wy, sx, sy;
    } rows[] = {
        {800, 600, 0, 0, 0, 0},          {800, 600, 799, 599, 799, 599},
        {800, 600, 400, 300, 400, 300},  {1600, 1200, 1, 1, 0, 0},
        {1600, 1200, 201, 101, 100, 50}, {1600, 1200, 1599, 1199, 799, 599},
        {1000, 600, 99, 10, 0, 10},      {1000, 600, 950, 10, 799, 10},  // in the black bars
        {800, 600, -30, 900, 0, 599},    {1600, 1200, 5000, -1, 799, 0}, // outside the window
    };
    for (const row& r : rows) {
        auto p = window_to_screen(r.wx, r.wy, letterbox(r.win_w, r.win_h));
        EXPECT_EQ(p.x, r.sx) << r.win_w << "x" << r.win_h << " at " << r.wx << "," << r.wy;
        EXPECT_EQ(p.y, r.sy) << r.win_w << "x" << r.win_h << " at " << r.wx << "," << r.wy;
    }
}

// The way back, for the pointer put over the arrow's pixel after a new size: the window point
// shows that pixel wherever a window pixel shows no more than one, and one of its neighbours
// where the window is smaller than the screen.
TEST(WindowGeometry, ScreenPixelMapsBackToAWindowPointThatShowsIt) {
    for (auto [w, h] : {std::pair{800, 600}, std::pair{1920, 1080}, std::pair{1000, 700},
                        std::pair{1234, 777}, std::pair{400, 300}, std::pair{300, 225}}) {
        rect v = letterbox(w, h);
        int slack = v.w < 800 ? (800 + v.w - 1) / v.w : 0;
        for (int s = 0; s < 800; ++s) {
            auto wp = screen_to_window(s, s * 3 / 4, v);
            auto back = window_to_screen(wp.x, wp.y, v);
            ASSERT_LE(std::abs(back.x - s), slack) << w << "x" << h << " at " << s;
            ASSERT_LE(std::abs(back.y - s * 3 / 4), slack) << w << "x" << h << " at " << s;
        }
    }
    // The full-screen window of 1920 x 1080: screen pixel (600, 456) is under (1321, 822).
    auto p = screen_to_window(600, 456, letterbox(1920, 1080));
    EXPECT_EQ(p.x, 1321);
    EXPECT_EQ(p.y, 822);
}

// The station's arrow: whatever the window size, its tip must be the screen pixel that the
// window shows under the host pointer.
TEST(WindowGeometry, ArrowSitsUnderTheHostPointerAtAnyScale) {
    for (auto [w, h] : {std::pair{800, 600}, std::pair{1600, 1200}, std::pair{1234, 777}}) {
        platform::mouse_driver::install(true);
        pc::mouse_reset();
        pc::mouse_set_handler(31, station_pointer::handler);
        station_pointer::reset();
        rect v = letterbox(w, h);
        // A path that wanders out of the window and back in.
        for (int i = 0; i < 400; ++i) {
            int wx = (i * 37) % (w + 200) - 100;
            int wy = (i * 53) % (h + 200) - 100;
            auto p = window_to_screen(wx, wy, v);
            platform::mouse_driver::pointer_at(p.x, p.y);
            ASSERT_EQ(station_pointer::x, p.x);
            ASSERT_EQ(station_pointer::y, p.y);
            if (wx >= v.x && wx < v.x + v.w && wy >= v.y && wy < v.y + v.h) {
                // The window pixels that show screen pixel x hold the host pointer.
                ASSERT_LE(v.x + station_pointer::x * v.w / 800, wx);
                ASSERT_LT(wx, v.x + (station_pointer::x + 1) * v.w / 800 + 1);
                ASSERT_LE(v.y + station_pointer::y * v.h / 600, wy);
                ASSERT_LT(wy, v.y + (station_pointer::y + 1) * v.h / 600 + 1);
            }
        }
        pc::mouse_set_handler(0, nullptr);
    }
}

// ---- The window's own note (a screenshot's, where the title cannot be seen) ----------------

TEST(WindowNote, LinesBreakAfterSpacesSlashesAndDashesAndLongPiecesAreCut) {
    struct row {
        const char* text;
        int columns;
        std::vector<std::string> lines;
    } rows[] = {
        {"saved fuelsim-20261225-085358.png", 14, {"saved fuelsim-", "20261225-", "085358.png"}},
        {"saved ~/Pictures/fuelsim/fuelsim-20261225-085358-2.png",
         29,
         {"saved ~/Pictures/fuelsim/", "fuelsim-20261225-085358-2.png"}},
        {"cannot write /x/abcdefghijklmnop",
         8,
         {"cannot", "write /", "x/", "abcdefgh", "ijklmnop"}},
        {"ab cd", 2, {"ab", "cd"}},
        {"", 10, {}},
    };
    for (const row& r : rows) EXPECT_EQ(platform::wrap_note(r.text, r.columns), r.lines) << r.text;
}

// Where the title cannot be seen the window tells the pace itself: "paused" for as long as the
// station is, a new speed for a while after it was chosen, in letters the 8 x 8 font has; and
// when it has no pace to tell, the lasting note.
TEST(WindowNote, TellsThePausedStationAndANewSpeedForAWhile) {
    const struct {
        const char* pace; // as the title shows it
        const char* note;
        bool timed;
    } steps[] = {
        {"\u00d78", "x8", true},
        {"paused", "paused", false},
        {"", "x1", true},
        {"\u00d716", "x16", true},
    };
    platform::window_title title;
    EXPECT_EQ(title.window_note(), "");
    for (const auto& step : steps) {
        title.set_pace(step.pace);
        EXPECT_EQ(title.window_note(), step.note) << step.note;
        EXPECT_EQ(title.note_ends() != platform::window_title::clock_type::time_point{}, step.timed)
            << step.note;
    } // Once no pace is to be told, a lasting note is.
    platform::window_title later;
    platform::set_lasting_note("report.dat could not be saved");
    EXPECT_EQ(later.window_note(), "report.dat could not be saved");
    later.set_pace("paused");
    EXPECT_EQ(later.window_note(), "paused");
    platform::set_lasting_note("");
}

// In a bar below or beside the picture when one holds the note, at the scale of the station's
// letters or smaller; else on the picture's bottom-left corner.
TEST(WindowNote, GoesInABarWhenOneHoldsItElseOnThePicturesCorner) {
    const std::string saved = "saved fuelsim-20261225-085358.png";
    const std::string in_pictures = "saved ~/Pictures/fuelsim/fuelsim-20261225-085358-2.png";
    using platform::scale_mode;
    struct row {
        std::string text;
        scale_mode mode;
        int w, h;
        bool over_picture;
        int scale;
        std::vector<std::string> lines;
        rect box;
    } rows[] = {
        // Full screen at 1920 x 1080: the bar beside, at the station's 2x or else at 1x.
        {saved,
         scale_mode::sharp,
         1920,
         1080,
         false,
         2,
         {"saved fuelsim-", "20261225-", "085358.png"},
         {0, 1008, 240, 72}},
        {in_pictures,
         scale_mode::sharp,
         1920,
         1080,
         false,
         1,
         {"saved ~/Pictures/fuelsim/", "fuelsim-20261225-085358-2.png"},
         {0, 1054, 240, 26}},
        {saved,
         scale_mode::sharp,
         1366,
         768,
         false,
         1,
         {"saved fuelsim-", "20261225-085358.png"},
         {0, 742, 160, 26}},
        // 5:4: the bar below, just high enough.
        {saved, scale_mode::sharp, 1280, 1024, false, 2, {saved}, {0, 992, 544, 32}},
        {saved, scale_mode::integer, 1920, 1080, false, 1, {saved}, {0, 1064, 272, 16}},
        // 4:3: no bar, the picture's corner.
        {saved, scale_mode::sharp, 1600, 1200, true, 2, {saved}, {0, 1168, 544, 32}},
        {saved, scale_mode::sharp, 1024, 768, true, 1, {saved}, {0, 752, 272, 16}},
        {saved,
         scale_mode::sharp,
         200,
         150,
         true,
         1,
         {"saved fuelsim-20261225-", "085358.png"},
         {0, 124, 192, 26}},
        // Too small for a note one reads at a glance: still all of it, as it fits.
        {saved,
         scale_mode::sharp,
         80,
         60,
         true,
         1,
         {"saved", "fuelsim-", "20261225-", "085358.pn", "g"},
         {0, 4, 80, 56}},
        // The font's letters are ASCII: anything else shows as '?'.
        {"saved ~/Bilder/\u00e9t\u00e9.png",
         scale_mode::sharp,
         1024,
         768,
         true,
         1,
         {"saved ~/Bilder/?t?.png"},
         {0, 752, 184, 16}},
    };
    for (const row& r : rows) {
        const rect pic = platform::picture_rect(r.mode, r.w, r.h);
        const platform::note_layout n = platform::place_note(r.text, r.w, r.h, pic);
        const std::string at = r.text + " in " + std::to_string(r.w) + "x" + std::to_string(r.h);
        EXPECT_EQ(n.over_picture, r.over_picture) << at;
        EXPECT_EQ(n.scale, r.scale) << at;
        EXPECT_EQ(n.lines, r.lines) << at;
        EXPECT_EQ(n.box.x, r.box.x) << at;
        EXPECT_EQ(n.box.y, r.box.y) << at;
        EXPECT_EQ(n.box.w, r.box.w) << at;
        EXPECT_EQ(n.box.h, r.box.h) << at;
        // In a bar, nothing of the picture is covered.
        const bool clear_of_picture = n.box.x + n.box.w <= pic.x || n.box.y >= pic.y + pic.h;
        EXPECT_TRUE(n.over_picture || clear_of_picture) << at;
    }
}

// ---- Scaling ----------------------------------------------------------------------------------

// The window pixels of a screen that is grey with one white line across at row `line_y` and
// one down at column `line_x`, scaled to w x h.
struct scaled {
    std::vector<std::uint32_t> out;
    platform::scaler sc;
};
scaled scale_lines(platform::scale_mode mode, int w, int h, int line_x, int line_y) {
    static std::vector<std::uint8_t> pixels(platform::screen_width * platform::screen_height);
    std::fill(pixels.begin(), pixels.end(), std::uint8_t{1});
    for (int x = 0; x < platform::screen_width; ++x) pixels[line_y * 800 + x] = 2;
    for (int y = 0; y < platform::screen_height; ++y) pixels[y * 800 + line_x] = 2;
    std::uint32_t lut[256] = {};
    lut[1] = 0xFF404040U;
    lut[2] = 0xFFFFFFFFU;
    scaled r;
    r.out.assign(static_cast<std::size_t>(w) * h, 0);
    r.sc.configure(mode, w, h);
    r.sc.render(pixels.data(), lut, platform::row_band{0, 599}, r.out.data(), w * 4);
    return r;
}

TEST(WindowScaling, NoOnePixelLineDisappearsAtAnySize) {
    // The lane lines of the run screen, and lines at every phase of the sampling grid.
    const int sizes[][2] = {{200, 150},  {250, 190},   {333, 250},   {400, 300},
                            {533, 400},  {640, 480},   {799, 599},   {801, 601},
                            {1000, 750}, {1440, 1080}, {1920, 1080}, {2560, 1440}};
    for (auto [w, h] : sizes) {
        for (int line : {190, 305, 1, 2, 3, 397, 598}) {
            scaled s = scale_lines(platform::scale_mode::sharp, w, h, line, line);
            platform::rect pic = s.sc.picture();
            // Halfway down the picture, the row of the line across must stand out of the grey
            // (0x40) somewhere; the same for the column of the line down.
            int cx = pic.x + pic.w / 2 + 7, cy = pic.y + pic.h / 2 + 7;
            int across = 0, down = 0;
            for (int y = pic.y; y < pic.y + pic.h; ++y)
                across = std::max(
                    across, static_cast<int>(s.out[static_cast<std::size_t>(y) * w + cx] & 0xFF));
            for (int x = pic.x; x < pic.x + pic.w; ++x)
                down = std::max(
                    down, static_cast<int>(s.out[static_cast<std::size_t>(cy) * w + x] & 0xFF));
            // At 1/4 scale a line covers a quarter of a window pixel, or an eighth of each of
            // two: it shows at least an eighth of the way from the grey to the white.
            EXPECT_GE(across, 0x40 + (0xFF - 0x40) / 8) << w << "x" << h << " row " << line;
            EXPECT_GE(down, 0x40 + (0xFF - 0x40) / 8) << w << "x" << h << " column " << line;
        }
    }
}

TEST(WindowScaling, WholeFactorsAreExactNearestNeighbours) {
    for (auto mode : {platform::scale_mode::sharp, platform::scale_mode::nearest,
                      platform::scale_mode::integer}) {
        for (int k : {1, 2, 3}) {
            int w = 800 * k, h = 600 * k;
            scaled s = scale_lines(mode, w, h, 305, 190);
            for (int y = 0; y < h; y += 1 + (y % 7)) {
                for (int x : {0, 305 * k - 1, 305 * k, 305 * k + k - 1, 305 * k + k, w - 1}) {
                    bool line = y / k == 190 || x / k == 305;
                    EXPECT_EQ(s.out[static_cast<std::size_t>(y) * w + x],
                              line ? 0xFFFFFFFFU : 0xFF404040U)
                        << k << "x at " << x << "," << y;
                }
            }
        }
    }
}

TEST(WindowScaling, BetweenWholeFactorsEveryLineKeepsOneWidth) {
    // At 1.8x (full screen on 1920 x 1080) every 1-pixel line covers the same amount of white
    // wherever it lies: no line is doubled while another is thinned.
    const int w = 1440, h = 1080;
    std::vector<int> weights;
    for (int line = 100; line < 110; ++line) {
        scaled s = scale_lines(platform::scale_mode::sharp, w, h, line, 300);
        int sum = 0;
        for (int x = 0; x < w; ++x)
            sum += static_cast<int>(s.out[static_cast<std::size_t>(540) * w + x] & 0xFF) - 0x40;
        weights.push_back(sum);
    }
    auto [lo, hi] = std::minmax_element(weights.begin(), weights.end());
    EXPECT_LE(*hi - *lo, (0xFF - 0x40) / 8) << "line weights differ";
}

TEST(WindowScaling, IntegerModeCentresWholeFactors) {
    EXPECT_EQ(platform::picture_rect(platform::scale_mode::integer, 1920, 1080).w, 800);
    platform::rect r = platform::picture_rect(platform::scale_mode::integer, 1920, 1200);
    EXPECT_EQ(r.w, 1600);
    EXPECT_EQ(r.h, 1200);
    EXPECT_EQ(r.x, 160);
    r = platform::picture_rect(platform::scale_mode::integer, 1000, 700);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 50);
    EXPECT_EQ(r.w, 800);
}

TEST(WindowScaling, ChangedRowsRedrawOnlyTheWindowRowsShowingThem) {
    std::vector<std::uint8_t> pixels(800 * 600, 1);
    std::uint32_t lut[256] = {};
    lut[1] = 0xFF102030U;
    lut[2] = 0xFFFFFFFFU;
    const int w = 1440, h = 1080;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0);
    platform::scaler sc;
    sc.configure(platform::scale_mode::sharp, w, h);
    auto all = sc.render(pixels.data(), lut, platform::row_band{0, -1}, out.data(), w * 4);
    EXPECT_EQ(all.top, 0);
    EXPECT_EQ(all.bottom, h - 1);
    pixels[300 * 800 + 10] = 2;
    auto band = sc.render(pixels.data(), lut, platform::row_band{300, 300}, out.data(), w * 4);
    // Screen row 300 is window rows 540 and 541 at 1.8x, blended into a row on either side.
    EXPECT_GE(band.top, 538);
    EXPECT_LE(band.bottom, 543);
    EXPECT_TRUE(
        sc.render(pixels.data(), lut, platform::row_band{0, -1}, out.data(), w * 4).empty());
}

// Changed areas redraw the window as a whole render of the changed screen would draw it, and
// only inside the rectangles they return: at sizes between whole factors, at whole factors, at
// 1x (with bars in integer mode) and below, in every mode, for areas of one pixel, at the
// screen's edges and corners, in bands, across the whole screen, and several in one frame.
TEST(WindowScaling, ChangedAreasRedrawWhatAWholeRenderDrawsAndOnlyInTheirRectangles) {
    using platform::scale_mode;
    const struct {
        scale_mode mode;
        int w, h;
    } sizes[] = {{scale_mode::sharp, 1920, 1080},   {scale_mode::sharp, 1366, 768},
                 {scale_mode::sharp, 1600, 1200},   {scale_mode::sharp, 800, 600},
                 {scale_mode::sharp, 801, 601},     {scale_mode::sharp, 533, 400},
                 {scale_mode::sharp, 200, 150},     {scale_mode::nearest, 1920, 1080},
                 {scale_mode::nearest, 1000, 750},  {scale_mode::nearest, 400, 300},
                 {scale_mode::integer, 1920, 1080}, {scale_mode::integer, 1000, 700},
                 {scale_mode::integer, 2560, 1440}};
    // The areas of one frame, drawn one after the other; neighbours whose window pixels share
    // screen pixels among them.
    const std::vector<std::vector<platform::screen_area>> frames = {
        {{0, 0, 0, 0}},
        {{799, 599, 799, 599}},
        {{0, 599, 799, 599}},
        {{799, 0, 799, 599}},
        {{400, 300, 400, 300}},
        {{500, 120, 720, 170}},
        {{0, 120, 799, 170}},
        {{3, 1, 4, 597}},
        {{137, 455, 411, 560}},
        {{0, 0, 799, 599}},
        {{500, 120, 599, 187}, {30, 188, 465, 580}},
        {{100, 100, 100, 100}, {101, 101, 101, 101}, {99, 102, 99, 102}},
        {{0, 0, 10, 10}, {5, 300, 790, 301}, {11, 11, 20, 20}, {780, 590, 799, 599}}};
    std::mt19937 gen(11);
    std::uint32_t lut[256];
    for (auto& c : lut) c = 0xFF000000U | (static_cast<std::uint32_t>(gen()) & 0xFFFFFFU);
    for (const auto& size : sizes) {
        const int w = size.w, h = size.h;
        std::vector<std::uint8_t> pixels(platform::screen_width * platform::screen_height);
        for (auto& p : pixels) p = static_cast<std::uint8_t>(gen());
        platform::scaler sc;
        sc.configure(size.mode, w, h);
        std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0x12345678U);
        const platform::rect first =
            sc.render(pixels.data(), lut, platform::screen_area{0, 0, -1, -1}, out.data(), w * 4);
        EXPECT_TRUE(first.x == 0 && first.y == 0 && first.w == w && first.h == h);
        for (const auto& frame : frames) {
            for (const auto& a : frame)
                for (int y = a.top; y <= a.bottom; ++y)
                    for (int x = a.left; x <= a.right; ++x)
                        pixels[static_cast<std::size_t>(y * 800 + x)] =
                            static_cast<std::uint8_t>(gen());
            const std::vector<std::uint32_t> before = out;
            std::vector<platform::rect> drawn;
            for (const auto& a : frame)
                drawn.push_back(sc.render(pixels.data(), lut, a, out.data(), w * 4));
            const auto& a = frame.front();
            platform::scaler whole;
            whole.configure(size.mode, w, h);
            std::vector<std::uint32_t> expected(static_cast<std::size_t>(w) * h, 0);
            whole.render(pixels.data(), lut, platform::row_band{0, 599}, expected.data(), w * 4);
            for (int y = 0; y < h; ++y) {
                // A row as the whole render draws it and as it was needs no look at its pixels.
                const auto row = out.begin() + static_cast<std::ptrdiff_t>(y) * w;
                const auto at = row - out.begin();
                if (std::equal(row, row + w, expected.begin() + at) &&
                    std::equal(row, row + w, before.begin() + at))
                    continue;
                for (int x = 0; x < w; ++x) {
                    const auto i = static_cast<std::size_t>(y) * w + x;
                    ASSERT_EQ(out[i], expected[i])
                        << w << "x" << h << " mode " << static_cast<int>(size.mode) << ", area "
                        << a.left << "," << a.top << "-" << a.right << "," << a.bottom
                        << ": window pixel " << x << "," << y;
                    const bool inside = std::any_of(drawn.begin(), drawn.end(), [&](const auto& r) {
                        return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                    });
                    ASSERT_TRUE(out[i] == before[i] || inside)
                        << w << "x" << h << ": window pixel " << x << "," << y
                        << " changed outside the rectangles returned";
                }
            }
            // Nothing changed: nothing drawn.
            const platform::rect none = sc.render(
                pixels.data(), lut, platform::screen_area{0, 0, -1, -1}, out.data(), w * 4);
            EXPECT_TRUE(none.w == 0 || none.h == 0);
        }
    }
}

// ---- The clock -------------------------------------------------------------------------------

std::uint64_t fake_day_us = 0;
std::uint64_t fake_steady_us = 0;
std::uint64_t fake_time_of_day() {
    return fake_day_us;
}
std::uint64_t fake_steady() {
    return fake_steady_us;
}

// The weighted sum of colours, two 8-bit channels at a time, the weights summing to 256.
std::uint32_t weighted(const std::vector<std::uint32_t>& colours, const std::vector<int>& weights) {
    std::uint32_t rb = 0, ag = 0;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const auto w = static_cast<std::uint32_t>(weights[i]);
        rb += (colours[i] & 0x00FF00FFU) * w;
        ag += ((colours[i] >> 8) & 0x00FF00FFU) * w;
    }
    return ((rb >> 8) & 0x00FF00FFU) | (ag & 0xFF00FF00U);
}

// Every window pixel of a screen of random colours is its taps' weighted sum, across and then
// down, as the taps give them, at sizes between whole factors, at whole factors and below 1x.
TEST(WindowScaling, EveryPixelIsItsTapsWeightedSum) {
    std::mt19937 gen(5);
    std::vector<std::uint8_t> pixels(platform::screen_width * platform::screen_height);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(gen());
    std::uint32_t lut[256];
    for (auto& c : lut) c = 0xFF000000U | (static_cast<std::uint32_t>(gen()) & 0xFFFFFFU);
    const int sizes[][2] = {{1920, 1080}, {1440, 1080}, {1000, 750},
                            {1600, 1200}, {801, 601},   {533, 400}};
    for (const auto& [w, h] : sizes) {
        platform::scaler sc;
        sc.configure(platform::scale_mode::sharp, w, h);
        std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0);
        sc.render(pixels.data(), lut, platform::row_band{0, 599}, out.data(), w * 4);
        const platform::rect pic = sc.picture();
        const auto xt =
            platform::make_taps(platform::scale_mode::sharp, platform::screen_width, pic.w);
        const auto yt =
            platform::make_taps(platform::scale_mode::sharp, platform::screen_height, pic.h);
        auto taps = [](const platform::filter_taps& t, int u, std::vector<int>& src,
                       std::vector<int>& weight) {
            src.clear();
            weight.clear();
            for (int i = 0; i < t.count[static_cast<std::size_t>(u)]; ++i) {
                const auto k = static_cast<std::size_t>(t.first[static_cast<std::size_t>(u)] + i);
                src.push_back(t.src[k]);
                weight.push_back(t.weight[k]);
            }
        };
        std::vector<std::uint32_t> across(static_cast<std::size_t>(pic.w) *
                                          platform::screen_height);
        std::vector<int> src, weight;
        std::vector<std::uint32_t> colours;
        for (int y = 0; y < platform::screen_height; ++y) {
            for (int u = 0; u < pic.w; ++u) {
                taps(xt, u, src, weight);
                colours.clear();
                for (const int x : src)
                    colours.push_back(lut[pixels[static_cast<std::size_t>(y * 800 + x)]]);
                across[static_cast<std::size_t>(y * pic.w + u)] = weighted(colours, weight);
            }
        }
        for (int v = 0; v < pic.h; ++v) {
            taps(yt, v, src, weight);
            for (int u = 0; u < pic.w; ++u) {
                colours.clear();
                for (const int y : src)
                    colours.push_back(across[static_cast<std::size_t>(y * pic.w + u)]);
                const std::uint32_t expected = weighted(colours, weight);
                const std::uint32_t got =
                    out[static_cast<std::size_t>((pic.y + v) * w + pic.x + u)];
                ASSERT_EQ(got, expected) << w << "x" << h << " at " << u << "," << v;
            }
        }
    }
}

// The blends several pixels at a time against the plain ones a pixel at a time: every weight
// from 0 to 256, colours at the channels' extremes and at random, every length's remainder.
TEST(WindowScaling, VectorBlendsGiveThePlainBlendsPixels) {
    std::mt19937 gen(3);
    std::vector<std::uint32_t> a(1440), b(1440);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = i < 16 ? (i % 2 == 0 ? 0xFFFFFFFFU : 0U) : static_cast<std::uint32_t>(gen());
        b[i] = i < 16 ? (i % 4 < 2 ? 0U : 0xFFFFFFFFU) : static_cast<std::uint32_t>(gen());
    }
    std::vector<std::uint16_t> weights(a.size());
    for (std::size_t i = 0; i < weights.size(); ++i)
        weights[i] = static_cast<std::uint16_t>(i % 257);
    for (const int n : {0, 1, 2, 3, 5, 1439, 1440}) {
        std::vector<std::uint32_t> plain(a.size()), vector(a.size());
        platform::pair_blend::pixels_plain(a.data(), b.data(), weights.data(), plain.data(), n);
        platform::pair_blend::pixels(a.data(), b.data(), weights.data(), vector.data(), n);
        ASSERT_EQ(plain, vector) << "per-pixel weights, " << n << " pixels";
        for (std::uint32_t wb = 0; wb <= 256; ++wb) {
            platform::pair_blend::rows_plain(a.data(), b.data(), wb, plain.data(), n);
            platform::pair_blend::rows(a.data(), b.data(), wb, vector.data(), n);
            ASSERT_EQ(plain, vector) << "weight " << wb << ", " << n << " pixels";
        }
    }
}

TEST(WindowClock, AClockStepChangesNothingAndMidnightStillComes) {
    constexpr std::uint64_t s = 1'000'000;
    platform::set_time_source({fake_time_of_day, fake_steady});
    // Daylight saving ends at 03:00: the time of day falls back to 02:00 ten seconds in.
    fake_day_us = (2 * 3600 + 59 * 60 + 50) * s;
    fake_steady_us = 5'000 * s;
    std::uint32_t start = platform::window_host().ticks();
    EXPECT_EQ(start, platform::ticks_at(fake_day_us));
    fake_day_us = (2 * 3600 + 0 * 60 + 5) * s; // after the fall-back
    fake_steady_us += 15 * s;
    EXPECT_EQ(platform::window_host().ticks(), platform::ticks_at((3 * 3600 + 5) * s));
    // A day's run from 23:59:59 passes midnight after one second and starts from 0 again.
    platform::set_time_source({fake_time_of_day, fake_steady});
    fake_day_us = (23 * 3600 + 59 * 60 + 59) * s;
    platform::window_host().ticks();
    fake_day_us = 12 * 3600 * s; // whatever the host's clock says now
    fake_steady_us += 2 * s;
    EXPECT_EQ(platform::window_host().ticks(), platform::ticks_at(1 * s));
    fake_steady_us += 24 * 3600 * s;
    EXPECT_EQ(platform::window_host().ticks(), platform::ticks_at(1 * s));
}

TEST(WindowClock, TicksAfterWrapsAtTheDay) {
    constexpr std::uint64_t day = 86'400'000'000ULL;
    EXPECT_EQ(platform::ticks_after(0, 0), 0u);
    EXPECT_EQ(platform::ticks_after(day - 1, 1), 0u);
    EXPECT_EQ(platform::ticks_after(day - 200'000, 0), 1'573'039u);
    EXPECT_EQ(platform::ticks_after(10'000'000, 3 * day), platform::ticks_at(10'000'000));
}

// ---- The back end with SDL's offscreen driver -------------------------------------------------

class Window : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // Plain software drawing: without a display SDL would otherwise load a GL stack, whose
        // own allocations outlive SDL_Quit.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        platform::set_current_host(nullptr); // the window
    }
    static void TearDownTestSuite() {
        platform::window_host().shutdown();
        platform::set_time_source({nullptr, nullptr});
    }
    void SetUp() override {
        platform::current_host().graphics_on();
        platform::clear_keys();
    }
    static SDL_Window* window() { return platform::window_handle(); }
    static void push(SDL_Event e) {
        e.key.windowID = SDL_GetWindowID(window());
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
};

TEST_F(Window, PresentsWhenTheScreenChanges) {
    ASSERT_NE(window(), nullptr);
    pc::service();
    auto frames = platform::frames_presented();
    pc::service(); // nothing changed: nothing to present
    EXPECT_EQ(platform::frames_presented(), frames);
    platform::screen().pixels[0] = 7;
    platform::mark_changed(0, 0);
    for (int i = 0; i < 3 && platform::frames_presented() == frames; ++i) pc::service();
    EXPECT_EQ(platform::frames_presented(), frames + 1);
}

TEST_F(Window, PresentedPictureShowsThePaletteColoursInProportion) {
    SDL_SetWindowSize(window(), 1000, 600); // wider than the screen: bars left and right
    auto& s = platform::screen();
    s.pixels.fill(0);
    s.pixels[0] = 1;               // top left corner
    s.pixels[599 * 800 + 799] = 2; // bottom right corner
    s.palette.fill(0);
    s.palette[3] = 63;                                       // 1: red
    s.palette[6] = 32, s.palette[8] = 1;                     // 2: the in-between values
    s.palette[0] = 10, s.palette[1] = 20, s.palette[2] = 30; // 0: not black, unlike the bars
    platform::mark_changed();
    platform::present_now();
    EXPECT_TRUE(platform::presents_through_framebuffer());
    SDL_Surface* surface = SDL_GetWindowSurface(window());
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->w, 1000);
    ASSERT_EQ(surface->h, 600);
    // What the window's own surface holds.
    auto colour = [&](int x, int y) {
        Uint32 argb = 0;
        const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
        SDL_ConvertPixels(1, 1, surface->format->format, row + x * 4, surface->pitch,
                          SDL_PIXELFORMAT_ARGB8888, &argb, 4);
        EXPECT_EQ(argb & 0xFFFFFF, platform::shown_pixel(x, y));
        return argb & 0xFFFFFF;
    };
    EXPECT_EQ(colour(99, 0), 0x000000u);    // bar
    EXPECT_EQ(colour(100, 0), 0xFF0000u);   // screen (0, 0)
    EXPECT_EQ(colour(101, 0), 0x285179u);   // screen (1, 0): colour 0 as 40, 81, 121
    EXPECT_EQ(colour(899, 599), 0x820004u); // screen (799, 599)
    EXPECT_EQ(colour(900, 599), 0x000000u); // bar
}

TEST_F(Window, GraphicsRestartKeepsTheWindow) {
    SDL_Window* before = window();
    Uint32 id = SDL_GetWindowID(before);
    platform::current_host().graphics_off();
    platform::current_host().graphics_on();
    EXPECT_EQ(window(), before);
    EXPECT_EQ(SDL_GetWindowID(window()), id);
}

TEST_F(Window, KeysFromTheWindowReachTheKeyboard) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "a ");
    push(e);
    e = SDL_Event{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_RETURN;
    push(e);
    e.key.keysym.sym = SDLK_ESCAPE;
    push(e);
    e.key.keysym.sym = SDLK_RETURN; // Alt+Enter: full screen, not a key
    e.key.keysym.mod = KMOD_LALT;
    push(e);
    e.key.keysym.mod = 0;
    e.key.keysym.sym = SDLK_LSHIFT; // no key of its own
    push(e);
    pc::service();
    EXPECT_NE(pc::kbhit(), 0);
    int keys[4];
    for (int& k : keys) k = pc::getch();
    EXPECT_EQ(keys[0], 'a');
    EXPECT_EQ(keys[1], ' ');
    EXPECT_EQ(keys[2], 13);
    EXPECT_EQ(keys[3], 27);
    EXPECT_FALSE(platform::key_waiting());
}

TEST_F(Window, F12SavesAScreenshotAndIsNotAKey) {
    namespace fs = std::filesystem;
    auto shots = [] {
        int n = 0;
        for (auto& entry : fs::directory_iterator(fs::current_path()))
            if (entry.path().filename().string().rfind("fuelsim-", 0) == 0) ++n;
        return n;
    };
    for (auto& entry : fs::directory_iterator(fs::current_path()))
        if (entry.path().filename().string().rfind("fuelsim-", 0) == 0) fs::remove(entry.path());
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_F12;
    push(e);
    pc::service();
    EXPECT_EQ(shots(), 1);
    EXPECT_FALSE(platform::key_waiting());
    for (auto& entry : fs::directory_iterator(fs::current_path()))
        if (entry.path().filename().string().rfind("fuelsim-", 0) == 0) fs::remove(entry.path());
}

TEST_F(Window, ThePaceKeysAreTheMachinesAndAPauseDropsWhatComesMeanwhile) {
    auto title = [] { return std::string(SDL_GetWindowTitle(window())); };
    auto key = [](SDL_Keycode sym, Uint16 mod = 0) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        push(e);
    };
    // A screenshot of an earlier test may still show.
    auto start = std::chrono::steady_clock::now();
    while (title() != "Fuel Station Simulation" &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        pc::service();
    // During a run (at its passes) F10 and Shift+F10 step the speed, which the title shows;
    // none of them is a key.
    const struct {
        Uint16 mod;
        const char* title;
    } steps[] = {
        {0, "Fuel Station Simulation \u2014 \u00d72"},
        {0, "Fuel Station Simulation \u2014 \u00d74"},
        {KMOD_LSHIFT, "Fuel Station Simulation \u2014 \u00d72"},
        {KMOD_LSHIFT, "Fuel Station Simulation"},
        {KMOD_LSHIFT, "Fuel Station Simulation"},
    };
    for (const auto& step : steps) {
        key(SDLK_F10, step.mod);
        EXPECT_EQ(pc::kbhit(), 0);
        EXPECT_EQ(title(), step.title);
    }
    // Paused and let go again (F9, then Pause) at a pass: the text, the Enter and the click
    // that came between are dropped.
    key(SDLK_F9);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "a");
    push(e);
    key(SDLK_RETURN);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    push(e);
    key(SDLK_PAUSE);
    EXPECT_EQ(pc::kbhit(), 0);
    EXPECT_FALSE(platform::key_waiting());
    EXPECT_EQ(platform::mouse_driver::buttons(), 0);
    EXPECT_EQ(title(), "Fuel Station Simulation");
    // Off a run (at a service point) the pace keys do nothing, and what comes after them is
    // kept: the Enter, the click.
    key(SDLK_F10);
    key(SDLK_F9);
    key(SDLK_RETURN);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    push(e);
    pc::service();
    pc::service();
    EXPECT_TRUE(platform::key_waiting());
    EXPECT_EQ(platform::mouse_driver::buttons(), 1);
    EXPECT_EQ(title(), "Fuel Station Simulation");
    platform::clear_keys();
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    push(e);
    pc::service();
}

TEST_F(Window, PointerEventsMoveTheDriverThroughTheMapping) {
    SDL_SetWindowSize(window(), 1600, 1200);
    int w = 0, h = 0;
    SDL_GetWindowSize(window(), &w, &h);
    auto expected = window_to_screen(201, 101, letterbox(w, h));
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 201;
    e.motion.y = 101;
    push(e);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 201;
    e.button.y = 101;
    push(e);
    pc::service();
    EXPECT_EQ(platform::mouse_driver::pointer_x(), expected.x);
    EXPECT_EQ(platform::mouse_driver::pointer_y(), expected.y);
    EXPECT_EQ(platform::mouse_driver::buttons(), 1);
    e.type = SDL_MOUSEBUTTONUP;
    push(e);
    pc::service();
    EXPECT_EQ(platform::mouse_driver::buttons(), 0);
}

TEST_F(Window, EachButtonChangeReachesTheProgramAtAServicePointOfItsOwn) {
    // A press and a release that arrive together (a tap, xdotool click): the program must see
    // the button held at one service point and released at the next, with the motion taken
    // on the way; the same at the pass of a simulation loop.
    for (bool passes : {false, true}) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = 10;
        e.motion.y = 10;
        push(e);
        for (auto type :
             {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            e = SDL_Event{};
            e.type = type;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = 10;
            e.button.y = 10;
            push(e);
        }
        std::vector<int> seen;
        for (int i = 0; i < 6; ++i) {
            if (passes)
                pc::kbhit();
            else
                pc::service();
            seen.push_back(platform::mouse_driver::buttons());
        }
        EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0, 0, 0})) << (passes ? "passes" : "service");
    }
}

TEST_F(Window, TitleShowsTheLastingNoteAndSavedScreenshots) {
    namespace fs = std::filesystem;
    auto title = [] { return std::string(SDL_GetWindowTitle(window())); };
    // Waits on the title are bounded generously: a busy machine serves the window late.
    constexpr auto patience = std::chrono::seconds(60);
    // A screenshot of an earlier test may still show.
    auto start = std::chrono::steady_clock::now();
    while (title() != "Fuel Station Simulation" &&
           std::chrono::steady_clock::now() - start < patience)
        pc::service();
    EXPECT_EQ(title(), "Fuel Station Simulation");
    platform::set_lasting_note("report.dat could not be saved");
    pc::service();
    EXPECT_EQ(title(), "Fuel Station Simulation \u2014 report.dat could not be saved");
    // Three screenshots within a second: three files, each name shown in turn.
    fs::path dir = fs::temp_directory_path() / ("fuelsim-shots-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path before = fs::current_path();
    fs::current_path(dir);
    std::vector<std::string> titles;
    for (int i = 0; i < 3; ++i) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_F12;
        push(e);
        pc::service();
        titles.push_back(title());
    }
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    fs::current_path(before);
    fs::remove_all(dir);
    ASSERT_EQ(names.size(), 3u);
    // fuelsim-YYYYMMDD-HHMMSS.png, then -2, -3 when the second is the same.
    for (const auto& t : titles)
        EXPECT_EQ(t.rfind("Fuel Station Simulation \u2014 saved fuelsim-", 0), 0u) << t;
    EXPECT_NE(titles[0], titles[1]);
    EXPECT_NE(titles[1], titles[2]);
    for (const auto& t : titles) {
        std::string name = t.substr(t.find("saved ") + 6);
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // About two seconds later the lasting note is back.
    start = std::chrono::steady_clock::now();
    while (title() != "Fuel Station Simulation \u2014 report.dat could not be saved" &&
           std::chrono::steady_clock::now() - start < patience)
        pc::service();
    auto shown = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(title(), "Fuel Station Simulation \u2014 report.dat could not be saved");
    EXPECT_GE(shown, std::chrono::milliseconds(1500));
    platform::set_lasting_note("");
    pc::service();
    EXPECT_EQ(title(), "Fuel Station Simulation");
}

// F12 creates its picture under a name nobody else has: whatever stands under the names the
// clock gives (a file, a directory, a link, dangling or not) is left as it is, and the picture
// takes the next free name.
TEST_F(Window, ScreenshotsAreNeverWrittenOverOrThroughWhatIsThere) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("fuelsim-planted-" + std::to_string(getpid()));
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    using plant = void (*)(const fs::path& name, const fs::path& elsewhere);
    struct planted {
        const char* what;
        plant under_name;   // under fuelsim-TIME.png
        plant under_second; // under fuelsim-TIME-2.png, when not null
        const char* suffix; // of the name the picture gets
    };
    // What stands under a name, and what it points at, stay as they were planted.
    auto dangling = [](const fs::path& name, const fs::path& to) {
        fs::create_symlink(to / (name.string() + ".target"), name);
    };
    const planted cases[] = {
        {"a file", [](const fs::path& n, const fs::path&) { std::ofstream(n) << "mine"; }, nullptr,
         "-2.png"},
        {"a dangling link", dangling, nullptr, "-2.png"},
        {"a link to a file",
         [](const fs::path& n, const fs::path& to) {
             std::ofstream(to / (n.string() + ".target")) << "mine";
             fs::create_symlink(to / (n.string() + ".target"), n);
         },
         nullptr, "-2.png"},
        {"a directory", [](const fs::path& n, const fs::path&) { fs::create_directory(n); },
         nullptr, "-2.png"},
        {"two dangling links", dangling, dangling, "-3.png"},
    };
    auto title = [] { return std::string(SDL_GetWindowTitle(window())); };
    for (const auto& c : cases) {
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path() != elsewhere) fs::remove_all(entry.path());
        for (const auto& entry : fs::directory_iterator(elsewhere)) fs::remove_all(entry.path());
        // The names of this second and of the next few: the key is pressed within them.
        std::vector<std::string> stems;
        const std::time_t now = std::time(nullptr);
        for (int later = 0; later < 5; ++later) {
            const std::time_t t = now + later;
            std::tm local{};
            localtime_r(&t, &local);
            char stem[64];
            std::strftime(stem, sizeof stem, "fuelsim-%Y%m%d-%H%M%S", &local);
            stems.emplace_back(stem);
            c.under_name(std::string(stem) + ".png", elsewhere);
            if (c.under_second != nullptr) c.under_second(std::string(stem) + "-2.png", elsewhere);
        }
        auto listing = [](const fs::path& d) {
            std::vector<std::pair<std::string, fs::file_type>> all;
            for (const auto& entry : fs::directory_iterator(d))
                all.emplace_back(entry.path().filename(), entry.symlink_status().type());
            std::sort(all.begin(), all.end());
            return all;
        };
        auto planted_here = listing(dir);
        const auto planted_elsewhere = listing(elsewhere);
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_F12;
        push(e);
        pc::service();
        const std::string shown = title();
        const auto at = shown.find("saved ");
        ASSERT_NE(at, std::string::npos) << c.what << ": " << shown;
        const std::string name = shown.substr(at + 6);
        EXPECT_TRUE(std::any_of(stems.begin(), stems.end(),
                                [&](const std::string& s) { return name == s + c.suffix; }))
            << c.what << ": " << name;
        EXPECT_EQ(fs::symlink_status(name).type(), fs::file_type::regular) << c.what;
        std::ifstream png(name, std::ios::binary);
        char signature[4] = {};
        png.read(signature, 4);
        EXPECT_EQ(std::string(signature, 4), "\x89PNG") << c.what;
        // Besides the picture, nothing has changed, here or where the links point.
        planted_here.emplace_back(name, fs::file_type::regular);
        std::sort(planted_here.begin(), planted_here.end());
        EXPECT_EQ(listing(dir), planted_here) << c.what;
        EXPECT_EQ(listing(elsewhere), planted_elsewhere) << c.what;
        for (const auto& [file, type] : planted_elsewhere) {
            std::ifstream in(elsewhere / file);
            std::string content;
            std::getline(in, content);
            EXPECT_EQ(content, "mine") << c.what << ": " << file;
        }
        for (const auto& [file, type] : planted_here) {
            if (type != fs::file_type::regular || file == name) continue;
            std::ifstream in(file);
            std::string content;
            std::getline(in, content);
            EXPECT_EQ(content, "mine") << c.what << ": " << file;
        }
    }
    fs::current_path(before);
    fs::remove_all(dir);
}

// Where the title cannot be seen (full screen), a screenshot's note shows on the window's own
// pixels for its time, then the window shows the picture again by itself; the screen, and so
// every screenshot, stays as it was.
TEST_F(Window, InFullScreenTheScreenshotNoteShowsOnTheWindowAloneForItsTime) {
    namespace fs = std::filesystem;
    constexpr auto patience = std::chrono::seconds(60);
    const fs::path dir = fs::temp_directory_path() / ("fuelsim-note-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    auto& s = platform::screen();
    s.pixels.fill(1);
    s.palette[3] = 10, s.palette[4] = 20, s.palette[5] = 30; // 1: a dark blue, not the note's
    platform::mark_changed();
    auto f12 = [] {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_F12;
        push(e);
        pc::service();
    };
    // The window's bottom-left corner as it shows it, and the note's white in it.
    auto corner = [] {
        int w = 0, h = 0;
        SDL_GetWindowSize(window(), &w, &h);
        std::vector<std::uint32_t> shown;
        for (int y = h - 64; y < h; ++y)
            for (int x = 0; x < 320; ++x) shown.push_back(platform::shown_pixel(x, y));
        return shown;
    };
    auto white = [](const std::vector<std::uint32_t>& shown) {
        return std::count(shown.begin(), shown.end(), 0xFFFFFFU);
    };
    auto shots = [&] {
        std::vector<fs::path> all;
        for (const auto& entry : fs::directory_iterator(dir)) all.push_back(entry.path());
        // In the order they were taken: by time, then -2, -3.
        std::sort(all.begin(), all.end(), [](const fs::path& a, const fs::path& b) {
            return a.string().size() != b.string().size() ? a.string().size() < b.string().size()
                                                          : a < b;
        });
        return all;
    };
    auto bytes = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // With its title the window shows the note there alone (an Alt+Enter of an earlier test
    // may have left it in full screen).
    SDL_SetWindowFullscreen(window(), 0);
    SDL_SetWindowSize(window(), 800, 600);
    pc::service(); // takes the new size
    platform::present_now();
    const auto framed = corner();
    f12();
    EXPECT_EQ(corner(), framed);

    // The offscreen display is 4:3: no bar, so the note goes on the picture's corner.
    ASSERT_EQ(SDL_SetWindowFullscreen(window(), SDL_WINDOW_FULLSCREEN_DESKTOP), 0);
    platform::present_now();
    // The note of the shot taken with the title may still show: until it leaves.
    auto start = std::chrono::steady_clock::now();
    while (white(corner()) != 0 && std::chrono::steady_clock::now() - start < patience)
        pc::service();
    const auto picture = corner();
    ASSERT_EQ(white(picture), 0);
    const auto screen_before = s.pixels;
    f12();
    EXPECT_GT(white(corner()), 0) << "no note after F12 in full screen";
    EXPECT_EQ(s.pixels, screen_before) << "the note went into the screen";
    // A shot taken while the note shows is the same picture as the one before it.
    f12();
    const auto files = shots();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(bytes(files[1]), bytes(files[2]));

    // About two seconds later the corner shows the picture again, the screen unchanged.
    start = std::chrono::steady_clock::now();
    while (corner() != picture && std::chrono::steady_clock::now() - start < patience)
        pc::service();
    EXPECT_EQ(corner(), picture) << "the note stays";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));

    SDL_SetWindowFullscreen(window(), 0);
    SDL_SetWindowSize(window(), 800, 600);
    platform::present_now();
    fs::current_path(before);
    fs::remove_all(dir);
}

TEST_F(Window, PassesKeepTheirPace) {
    auto start = SDL_GetTicks64();
    for (int i = 0; i < 60; ++i) pc::kbhit();
    auto elapsed = SDL_GetTicks64() - start;
    // 60 passes at 120 a second: half a second, give or take a pass.
    EXPECT_GE(elapsed, 480u);
}

void close_the_window() {
    platform::set_current_host(nullptr); // the window
    platform::current_host().graphics_on();
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    for (;;) pc::service();
}

TEST_F(Window, ClosingTheWindowEndsTheProgramWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(close_the_window(), testing::ExitedWithCode(0), "");
}

TEST_F(Window, ShutdownClosesTheWindow) {
    platform::window_host().shutdown();
    EXPECT_EQ(window(), nullptr);
}

} // namespace
