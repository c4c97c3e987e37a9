// The drawing library's quick paths against plain reference drawings: lines (thin, thick,
// clipped), pictures, bitmap files, 8 x 8 text and filled bars, at the screen's edges and far
// beyond them. Each reference below is the straightforward pixel-by-pixel drawing the library
// is defined by; the library must give exactly its pixels.
#include "tests/support/fixture.h"

#include "platform/machine/screen.h"
#include "platform/machine/text.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using fixture::station_at_ten;
using platform::screen;
using platform::screen_height;
using platform::screen_width;

// ---- Reference drawings, one pixel at a time ---------------------------------------------------

struct reference_screen {
    // Row after row from the top, with (x, y) at y * screen_width + x, the same layout as the
    // library's screen it is compared with.
    std::array<std::uint8_t, screen_width * screen_height> pixels{};

    // The one place where the reference clips: a pixel off the screen is dropped. The coordinates
    // are long long so that sums beyond the range of int, such as INT_MAX - 5 + 19, can be formed
    // without overflow.
    void plot(long long x, long long y, std::uint8_t color) {
        if (x >= 0 && y >= 0 && x < screen_width && y < screen_height)
            pixels[static_cast<std::size_t>(y * screen_width + x)] = color;
    }

    // Each step's minor coordinate computed on its own, in 128 bits: i * a / n rounded to the
    // nearest pixel, halves away from the start.
    void line(long long x1, long long y1, long long x2, long long y2, std::uint8_t color,
              int width) {
        // From INT_MIN to INT_MAX a line has about 4.3e9 steps, and 2 * i * |dminor| can reach
        // about 1.8e19 at the pixels on the screen, which is too much for 64 bits. __extension__
        // keeps pedantic compilers quiet about the type.
        __extension__ typedef __int128 wide;
        const long long dx = x2 - x1;
        const long long dy = y2 - y1;
        // The longer axis is stepped one pixel at a time and the other one computed; a perfect
        // diagonal counts as x-major.
        const bool x_major = std::llabs(dx) >= std::llabs(dy);
        const long long major0 = x_major ? x1 : y1;
        const long long minor0 = x_major ? y1 : x1;
        const long long dmajor = x_major ? dx : dy;
        const long long dminor = x_major ? dy : dx;
        const long long n = std::llabs(dmajor);
        const long long major_step = dmajor < 0 ? -1 : 1;
        const long long minor_step = dminor < 0 ? -1 : 1;
        const long long limit = (x_major ? screen_width : screen_height) - 1;
        // The range of steps whose major coordinate is on the screen, so that a line of billions
        // of steps costs no more than one side of the screen. From x = -50 to 850 on 800 columns,
        // i runs from 50 to 849; the other way round from 51 to 850. A line wholly outside on this
        // axis gets lo > hi and draws nothing.
        long long lo = 0, hi = 0;
        if (major_step > 0) {
            lo = std::max(0LL, -major0);
            hi = std::min(n, limit - major0);
        } else {
            lo = std::max(0LL, major0 - limit);
            hi = std::min(n, major0);
        }
        // A thick line is three pixels across the minor axis, one on each side of the centre,
        // whatever its slope.
        const int half = width > 1 ? 1 : 0;
        for (long long i = lo; i <= hi; ++i) {
            const long long major = major0 + major_step * i;
            // Adding n before dividing by 2n rounds to the nearest pixel. From (5,5) to (13,9), n
            // is 8 and the minor distance 4: step 1 gives (8 + 8) / 16 = 1, so the half goes up to
            // (6,6). A single point has n = 0 and keeps offset 0, which avoids a division by zero.
            long long offset = 0;
            if (n > 0)
                offset =
                    static_cast<long long>((2 * static_cast<wide>(i) * std::llabs(dminor) + n) /
                                           (2 * static_cast<wide>(n)));
            // The sign is applied after rounding, so halves move away from the start in either
            // direction. The same line therefore depends on where it begins: at x = 12 it has y =
            // 9 drawn from (5,5), but y = 8 drawn from (13,9).
            const long long minor = minor0 + minor_step * offset;
            for (long long k = minor - half; k <= minor + half; ++k) {
                if (x_major) {
                    plot(major, k, color);
                } else {
                    plot(k, major, color);
                }
            }
        }
    }

    // The rows are packed, w bytes each with no padding, and the top row comes first. With left =
    // -20000 and w = 20400 only columns 20000 to 20399 of the picture are visited.
    void picture(long long left, long long top, long long w, long long h,
                 const std::vector<std::uint8_t>& rows) {
        // Only the part on the screen is visited; the rest would draw nothing.
        for (long long j = std::max(0LL, -top); j < std::min(h, screen_height - top); ++j)
            for (long long i = std::max(0LL, -left); i < std::min(w, screen_width - left); ++i)
                plot(left + i, top + j, rows[static_cast<std::size_t>(j * w + i)]);
    }

    // Bars in the fill styles: solid, empty (colour 0) and line fill (rows 0, 1, 4, 5 of
    // every eight in the colour, the others 0).
    void bar(long long left, long long top, long long right, long long bottom, int pattern,
             std::uint8_t color) {
        // The corners may come in either order and both belong to the bar. Clamping to one pixel
        // outside the screen, not to its edge, keeps a bar that lies wholly outside invisible:
        // rows -50 to -1 shrink to row -1, which plot drops. It also keeps a bar from INT_MIN to
        // INT_MAX from taking billions of steps.
        const long long y0 = std::max(std::min(top, bottom), -1LL);
        const long long y1 = std::min(std::max(top, bottom), static_cast<long long>(screen_height));
        const long long x0 = std::max(std::min(left, right), -1LL);
        const long long x1 = std::min(std::max(left, right), static_cast<long long>(screen_width));
        for (long long y = y0; y <= y1; ++y) {
            std::uint8_t c = color;
            if (pattern == EMPTY_FILL) c = 0;
            // The stripes follow the screen's rows, not the bar's top: a bar that starts at row 5
            // has row 5 in the colour, 6 and 7 in 0, then 8 and 9 in the colour.
            if (pattern == LINE_FILL && (y & 2) != 0) c = 0;
            for (long long x = x0; x <= x1; ++x) plot(x, y, c);
        }
    }

    // The 8 x 8 font, bit by bit; vertical text is turned a quarter anticlockwise.
    void text(long long x, long long y, const std::string& s, int size, bool vertical, int horiz,
              int vert, std::uint8_t color) {
        // Each character takes 8 * size pixels along the text, so the 19 characters of "Fuel
        // Remaining: 800" are 152 pixels long at size 1.
        const long long length = static_cast<long long>(s.size()) * 8 * size;
        const long long height = 8LL * size;
        // How far the text's start lies before the given point: nothing for left, half the length
        // for centred and all of it for right. The next value does the same across the text, where
        // anything but top and centre counts as bottom.
        const long long along = horiz == CENTER_TEXT  ? length / 2
                                : horiz == RIGHT_TEXT ? length
                                                      : 0;
        const long long across = vert == TOP_TEXT ? 0 : vert == CENTER_TEXT ? height / 2 : height;
        // Vertical text runs upwards, so its start moves down by the justification along the text,
        // and it moves left by the one across it.
        const long long ox = vertical ? x - across : x - along;
        const long long oy = vertical ? y + along : y - across;
        for (std::size_t c = 0; c < s.size(); ++c) {
            // Eight bytes a glyph, found by character code. Without the cast, codes from 128 up
            // would give a negative index where char is signed.
            const unsigned char* rows =
                platform::text::font8x8_glyphs + static_cast<unsigned char>(s[c]) * 8;
            for (int gy = 0; gy < 8; ++gy)
                for (int gx = 0; gx < 8; ++gx) {
                    // The top bit is the leftmost pixel. Clear bits are skipped, so the background
                    // shows through between the strokes.
                    if ((rows[gy] & (0x80 >> gx)) == 0) continue;
                    for (int i = 0; i < size; ++i)
                        for (int j = 0; j < size; ++j) {
                            // u runs along the text and v from the top of the glyph downwards,
                            // both in enlarged pixels: character 2, column 3, size 2, second copy
                            // gives 32 + 6 + 1 = 39.
                            const long long u =
                                static_cast<long long>(c) * 8 * size + gx * size + i;
                            const long long v = gy * size + j;
                            // The quarter turn: what ran to the right now runs up, and what ran
                            // down now runs to the right.
                            if (vertical) {
                                plot(ox + v, oy - u, color);
                            } else {
                                plot(ox + u, oy + v, color);
                            }
                        }
                }
        }
    }
};

// The first pixel where the screen and the reference differ, or "" when none does.
std::string first_difference(const reference_screen& ref) {
    const auto& got = screen().pixels;
    // The scan goes row by row, so the pixel reported is the leftmost difference in the topmost
    // row that has one.
    for (int i = 0; i < screen_width * screen_height; ++i) {
        if (got[i] != ref.pixels[i]) {
            char what[96];
            std::snprintf(what, sizeof what, "(%d, %d): %d drawn, %d expected", i % screen_width,
                          i / screen_width, got[i], ref.pixels[i]);
            return what;
        }
    }
    return "";
}

// A screen of scattered colours, the same for the library and the reference, so that a pixel
// wrongly left alone shows as well as one wrongly drawn.
void fill_both(reference_screen& ref) {
    // The library's screen is reset before the pattern is laid over it, so nothing drawn by an
    // earlier test or case remains.
    platform::reset_screen();
    for (int i = 0; i < screen_width * screen_height; ++i) {
        // The division comes before the multiplication by 7, so that term is 7 times the row
        // number. Neighbours in a row differ by 31 modulo 251, so a drawing that copies or moves
        // background by one pixel is noticed.
        const auto c = static_cast<std::uint8_t>((i * 31 + i / screen_width * 7) % 251);
        screen().pixels[i] = c;
        ref.pixels[i] = c;
    }
}

class DrawingSweep : public ::testing::Test {
  protected:
    // Every test starts with two equal screens. Tests that go through a table fill them again for
    // each case.
    void SetUp() override { fill_both(ref); }
    reference_screen ref;
};

// ---- Lines -------------------------------------------------------------------------------------

struct line_case {
    // The first point is the start, and the order matters: ties of the rounding fall away from it.
    int x1, y1, x2, y2;
};

// Every octant, both directions, ties of the rounding, the edges, and lines that leave the
// screen on either axis or pass far outside it.
const line_case line_cases[] = {
    {0, 0, 799, 599},
    {799, 599, 0, 0},
    {0, 599, 799, 0},
    {10, 10, 10, 10},
    {0, 0, 799, 0},
    {0, 599, 799, 599},
    {0, 0, 0, 599},
    {799, 0, 799, 599},
    {100, 100, 103, 101},
    {103, 101, 100, 100},
    {100, 100, 101, 103},
    {100, 100, 99, 97},
    {5, 5, 13, 9},
    {13, 9, 5, 5},
    {50, 60, 50, 10},
    {60, 50, 10, 50},
    {-50, 300, 850, 310},
    {850, 310, -50, 300},
    {300, -40, 320, 650},
    {320, 650, 300, -40},
    {-1000, -1000, 2000, 2000},
    {-300, 700, 900, -200},
    {790, 10, 900, 15},
    {-5, -5, -1, -9},
    {0, -1, 799, -1},
    {-1, 0, -1, 599},
    {800, 0, 800, 599},
    {0, 600, 799, 600},
    {INT_MIN, 0, INT_MAX, 599},
    {INT_MAX, INT_MIN, INT_MIN, INT_MAX},
    {400, INT_MIN, 401, INT_MAX},
    {-2000000000, 300, 2000000000, 301},
    {0, 0, 1, 599},
    {799, 0, 798, 599},
};

TEST_F(DrawingSweep, LinesThinAndThickInEveryCase) {
    for (const int thickness : {NORM_WIDTH, THICK_WIDTH}) {
        for (const line_case& c : line_cases) {
            // Fresh screens for each case, so that a failure belongs to the line named in the
            // message and no earlier line covers it up.
            fill_both(ref);
            setcolor(200);
            setlinestyle(SOLID_LINE, 0xFFFF, thickness);
            line(c.x1, c.y1, c.x2, c.y2);
            ref.line(c.x1, c.y1, c.x2, c.y2, 200, thickness);
            ASSERT_EQ(first_difference(ref), "") << "line " << c.x1 << "," << c.y1 << " to " << c.x2
                                                 << "," << c.y2 << " width " << thickness;
        }
    }
}

TEST_F(DrawingSweep, RandomLinesOnAndAroundTheScreen) {
    // The fixed seed repeats the same lines from run to run with the same standard library. The
    // ranges reach well past all four edges, so many lines are clipped.
    std::mt19937 gen(18);
    std::uniform_int_distribution<int> x(-400, 1200), y(-300, 900);
    for (const int thickness : {NORM_WIDTH, THICK_WIDTH}) {
        setlinestyle(SOLID_LINE, 0xFFFF, thickness);
        for (int i = 0; i < 2000; ++i) {
            // Separate declarators are evaluated from left to right, so the four numbers are drawn
            // in a fixed order. As arguments of one call they could come in any order.
            const int x1 = x(gen), y1 = y(gen), x2 = x(gen), y2 = y(gen);
            setcolor(i % 256);
            line(x1, y1, x2, y2);
            ref.line(x1, y1, x2, y2, static_cast<std::uint8_t>(i % 256), thickness);
        }
        // Compared once after 2000 lines laid over each other, so a failure names a pixel and not
        // the line that caused it. The thick lines go on top of the thin ones, on both screens
        // alike.
        ASSERT_EQ(first_difference(ref), "") << "width " << thickness;
    }
}

// Outlines and the 3-D bar's edges go through the same walk, in the line width.
TEST_F(DrawingSweep, RectanglesAndBar3dEdges) {
    setcolor(9);
    setlinestyle(SOLID_LINE, 0xFFFF, THICK_WIDTH);
    // Of this outline only the top edge can be seen, as rows 589 to 591: the sides, at -3 and 803,
    // and the bottom, at 610, are off the screen even with a pixel added on each side.
    rectangle(-3, 590, 803, 610);
    ref.line(-3, 590, 803, 590, 9, 3);
    ref.line(803, 590, 803, 610, 9, 3);
    ref.line(803, 610, -3, 610, 9, 3);
    ref.line(-3, 610, -3, 590, 9, 3);
    setlinestyle(SOLID_LINE, 0xFFFF, NORM_WIDTH);
    setfillstyle(SOLID_FILL, 12);
    // Top and bottom are given the wrong way round, and the front must still cover rows 50 to 100.
    // The depth of 40 goes 40 to the right and three quarters of that, 30, up: (790, 100) leads to
    // (830, 70). The last argument asks for the top edges.
    bar3d(700, 100, 790, 50, 40, 1);
    // The filled front comes first because the outline is drawn over its border pixels; the other
    // order would leave them in colour 12.
    ref.bar(700, 50, 790, 100, SOLID_FILL, 12);
    ref.line(700, 50, 790, 50, 9, 1);
    ref.line(790, 50, 790, 100, 9, 1);
    ref.line(790, 100, 700, 100, 9, 1);
    ref.line(700, 100, 700, 50, 9, 1);
    ref.line(790, 100, 830, 70, 9, 1);
    ref.line(830, 70, 830, 20, 9, 1);
    ref.line(790, 50, 830, 20, 9, 1);
    ref.line(700, 50, 740, 20, 9, 1);
    ref.line(740, 20, 830, 20, 9, 1);
    EXPECT_EQ(first_difference(ref), "");
}

// ---- Pictures ----------------------------------------------------------------------------------

struct picture_case {
    int left, top, w, h;
};

// The first three sit in the corners: 691 + 109 = 800 and 562 + 38 = 600 fit exactly, and one
// pixel further is cut. At (-108, -37) a single pixel remains, at -109 none. The widths 15, 16, 17
// and 33 lie on and around multiples of 16, and the last two rows reach the limits of int.
const picture_case picture_cases[] = {
    {0, 0, 109, 38},          {691, 562, 109, 38},       {692, 563, 109, 38},
    {-108, -37, 109, 38},     {-109, 0, 109, 38},        {800, 0, 109, 38},
    {0, 600, 109, 38},        {300, 200, 1, 1},          {300, 200, 15, 3},
    {300, 200, 16, 3},        {300, 200, 17, 3},         {300, 200, 33, 2},
    {-5, 100, 800, 50},       {0, 0, 800, 600},          {-1, -1, 802, 602},
    {-20000, 100, 20400, 30}, {799, 599, 31, 61},        {550, 50, 31, 61},
    {400, -60, 97, 61},       {INT_MAX - 5, 10, 20, 20}, {INT_MIN, INT_MIN, 65535, 3},
};

TEST_F(DrawingSweep, PicturesAtTheEdgesAndBeyond) {
    for (const picture_case& c : picture_cases) {
        fill_both(ref);
        // Four bytes of header, then one byte a pixel. The cast makes the product a size_t before
        // it can overflow an int.
        std::vector<std::uint8_t> buffer(4 + static_cast<std::size_t>(c.w) * c.h);
        // Width and height are stored low byte first, two bytes each: 20400 is 0x4FB0 and goes in
        // as B0, 4F. The widest picture in the table, 65535, is the most that two bytes hold.
        buffer[0] = static_cast<std::uint8_t>(c.w & 0xFF);
        buffer[1] = static_cast<std::uint8_t>(c.w >> 8);
        buffer[2] = static_cast<std::uint8_t>(c.h & 0xFF);
        buffer[3] = static_cast<std::uint8_t>(c.h >> 8);
        for (std::size_t i = 4; i < buffer.size(); ++i)
            buffer[i] = static_cast<std::uint8_t>(1 + (i * 13) % 254);
        putimage(c.left, c.top, buffer.data(), COPY_PUT);
        // The reference takes the pixels without the header, since it is given the size
        // separately.
        ref.picture(c.left, c.top, c.w, c.h,
                    std::vector<std::uint8_t>(buffer.begin() + 4, buffer.end()));
        ASSERT_EQ(first_difference(ref), "")
            << "picture " << c.w << "x" << c.h << " at " << c.left << "," << c.top;
    }
}

// ---- Bitmap files ------------------------------------------------------------------------------

class BitmapSweep : public station_at_ten {};

// The picture's column x is at screen column 2 * xpos + x, its row y (top first) at ypos + y.
TEST_F(BitmapSweep, BitmapsAtOffsetsOnAndOffTheScreen) {
    fixture::write_file("sweep.bmp", fixture::make_bitmap());
    // The column is doubled, so {80, 60} covers columns 160 to 799 and {399, 599} leaves just two
    // pixels in the bottom right corner. {-320, 0}, {0, -480} and {400, 600} put the picture
    // wholly off the screen, where nothing may change.
    const std::pair<int, int> offsets[] = {{0, 0},    {35, 55},     {80, 120},  {-320, 0},
                                           {0, -480}, {-200, -300}, {399, 599}, {400, 600},
                                           {-1, -1},  {200, 300},   {80, 60}};
    for (const auto& [xpos, ypos] : offsets) {
        // A new pair of screens for each offset; this fixture, unlike DrawingSweep, does not hold
        // a reference of its own.
        reference_screen ref;
        fill_both(ref);
        drawbmp("sweep.bmp", xpos, ypos);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                ref.plot(2LL * xpos + x, static_cast<long long>(ypos) + y,
                         fixture::picture_pixel(x, y));
        ASSERT_EQ(first_difference(ref), "") << "bitmap at " << xpos << "," << ypos;
    }
}

// ---- 8 x 8 text --------------------------------------------------------------------------------

struct text_case {
    // The given point is where the justification anchors the text, not always its top left corner;
    // size enlarges each font pixel to a square.
    int x, y, size;
    bool vertical;
    int horiz, vert;
};

// With right and bottom justification at (799, 599), the 152 pixels of the first string cover
// columns 647 to 798 and rows 591 to 598. Other cases cut glyphs at an edge or start the text far
// outside.
const text_case text_cases[] = {
    {300, 520, 1, false, LEFT_TEXT, TOP_TEXT},     {0, 0, 1, false, LEFT_TEXT, TOP_TEXT},
    {799, 599, 1, false, RIGHT_TEXT, BOTTOM_TEXT}, {796, 596, 1, false, LEFT_TEXT, TOP_TEXT},
    {-4, -4, 1, false, LEFT_TEXT, TOP_TEXT},       {400, 300, 2, false, CENTER_TEXT, CENTER_TEXT},
    {790, 10, 3, false, LEFT_TEXT, TOP_TEXT},      {100, 599, 1, true, LEFT_TEXT, TOP_TEXT},
    {100, 300, 2, true, CENTER_TEXT, CENTER_TEXT}, {795, 150, 1, true, RIGHT_TEXT, BOTTOM_TEXT},
    {3, 5, 1, true, LEFT_TEXT, TOP_TEXT},          {400, 300, 10, false, LEFT_TEXT, TOP_TEXT},
    {-100000, 300, 1, false, LEFT_TEXT, TOP_TEXT}, {400, 300, 5, true, LEFT_TEXT, BOTTOM_TEXT},
};

TEST_F(DrawingSweep, BitmapTextEverywhereInBothDirections) {
    std::string every_code;
    // Code 0 is left out because outtextxy takes a C string, which would end there. The 255
    // characters are 2040 pixels long at size 1, so this string always runs past an edge or is
    // clipped.
    for (int c = 1; c < 256; ++c) every_code += static_cast<char>(c);
    for (const text_case& c : text_cases) {
        for (const std::string& s : {std::string("Fuel Remaining: 800"), every_code}) {
            fill_both(ref);
            settextstyle(DEFAULT_FONT, c.vertical ? VERT_DIR : HORIZ_DIR, c.size);
            settextjustify(c.horiz, c.vert);
            setcolor(15);
            outtextxy(c.x, c.y, s.c_str());
            ref.text(c.x, c.y, s, c.size, c.vertical, c.horiz, c.vert, 15);
            ASSERT_EQ(first_difference(ref), "")
                << "text at " << c.x << "," << c.y << " size " << c.size << " vertical "
                << c.vertical << " justified " << c.horiz << "," << c.vert;
        }
    }
}

// ---- Bars --------------------------------------------------------------------------------------

struct bar_case {
    // Two opposite corners, both included, in either order: {300, 200, 300, 200} is one pixel and
    // {799, 599, 0, 0} the whole screen.
    int left, top, right, bottom;
};

const bar_case bar_cases[] = {
    {0, 0, 799, 599},     {-10, -10, 810, 610}, {799, 599, 0, 0},
    {0, 100, 799, 100},   {0, 5, 799, 17},      {1, 0, 799, 599},
    {0, 0, 798, 599},     {300, 200, 300, 200}, {-5, 590, 10, 700},
    {800, 0, 900, 599},   {0, -50, 799, -1},    {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    {425, 550, 450, 560},
};

TEST_F(DrawingSweep, BarsInEveryFillStyle) {
    // The empty style must paint 0 over the scattered background and not leave it alone, which the
    // filled screens bring out.
    for (const int pattern : {SOLID_FILL, EMPTY_FILL, LINE_FILL}) {
        for (const bar_case& c : bar_cases) {
            fill_both(ref);
            setfillstyle(pattern, 69);
            bar(c.left, c.top, c.right, c.bottom);
            ref.bar(c.left, c.top, c.right, c.bottom, pattern, 69);
            ASSERT_EQ(first_difference(ref), "")
                << "bar " << c.left << "," << c.top << " to " << c.right << "," << c.bottom
                << " pattern " << pattern;
        }
    }
}

} // namespace
