// Costs of the drawing operations the station repeats most.
#include "platform/machine/graphics.h"
#include "platform/machine/screen.h"
#include "stroked_font.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Floods of the whole screen from its corner around colour 4, each in the other of two colours,
// as a fill over its own colour could cost less.
void flood_from_corner(benchmark::State& state, int colour, int other) {
    int fills = 0;
    for (auto _ : state) {
        setfillstyle(SOLID_FILL, (fills++ & 1) != 0 ? other : colour);
        floodfill(0, 0, 4);
        benchmark::ClobberMemory();
    }
}

// Every window starts with a flood of the whole screen around colour 4.
void BM_FloodfillWholeScreen(benchmark::State& state) {
    platform::reset_screen();
    setfillstyle(SOLID_FILL, 4);
    bar(600, 400, 610, 410); // a little something to flood around
    flood_from_corner(state, 3, 5);
}
BENCHMARK(BM_FloodfillWholeScreen);

// The worst case the station could meet: a screen full of rings and text in the border
// colour, which cut every row into hundreds of short spans.
void BM_FloodfillAroundTextScreen(benchmark::State& state) {
    platform::reset_screen();
    setcolor(4);
    for (int y = 20; y < 580; y += 30) {
        for (int x = 20; x < 780; x += 30) circle(x, y, 4);
    }
    setcolor(4);
    for (int y = 10; y < 590; y += 12)
        outtextxy(5, y,
                  "Moderate Hour  Off-Peak Hour  Single Pump  Double Pump  Tank Capacity  Start  "
                  "Help  Exit  Pumps  Hours  ");
    flood_from_corner(state, 5, 6);
}
BENCHMARK(BM_FloodfillAroundTextScreen);

// A picture left on the screen with every tenth pixel, at random, in the border colour.
void BM_FloodfillAroundScatteredBorder(benchmark::State& state) {
    platform::reset_screen();
    std::srand(7);
    for (auto& p : platform::screen().pixels) p = std::rand() % 10 == 0 ? 4 : 7;
    flood_from_corner(state, 5, 6);
}
BENCHMARK(BM_FloodfillAroundScatteredBorder);

// One vehicle step: a 109 x 38 picture put one pixel further along.
void BM_PutImage109x38(benchmark::State& state) {
    platform::reset_screen();
    std::vector<unsigned char> picture(imagesize(0, 0, 108, 37));
    getimage(0, 0, 108, 37, picture.data());
    int x = 0;
    for (auto _ : state) {
        putimage(x, 120, picture.data(), COPY_PUT);
        x = (x + 1) & 511;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PutImage109x38);

void BM_PutPixelFullPicture(benchmark::State& state) {
    platform::reset_screen();
    for (auto _ : state) {
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) putpixel(70 + x, 55 + y, (x ^ y) & 0xFF);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PutPixelFullPicture);

// TEXT drawn at (x, y) in COLOUR again and again, in the text style set.
void text_repeatedly(benchmark::State& state, int colour, int x, int y, const char* text) {
    setcolor(colour);
    for (auto _ : state) {
        outtextxy(x, y, text);
        benchmark::ClobberMemory();
    }
}

// The text benchmarks: TEXT at (x, y) in COLOUR, in a font, direction and size.
struct text_case {
    const char* name;
    int font, direction, size, colour, x, y;
    const char* text;
};

// The same 19 characters in the 8 x 8 font and in the small font at size 4.
constexpr const char* nineteen = "Fuel Remaining: 800";

constexpr text_case text_cases[] = {
    {"BM_OutTextXY8x8", DEFAULT_FONT, HORIZ_DIR, 1, 15, 300, 520, "Total Vehicles:"},
    {"BM_OutTextXYSmallFont", SMALL_FONT, HORIZ_DIR, 4, 8, 265, 294, "Off-Peak Hour"},
    {"BM_OutTextXY8x8Nineteen", DEFAULT_FONT, HORIZ_DIR, 1, 15, 300, 520, nineteen},
    {"BM_OutTextXYSmallFontNineteen", SMALL_FONT, HORIZ_DIR, 4, 15, 300, 520, nineteen},
    // Large vertical text in the triplex font: long strokes, turned a quarter.
    {"BM_OutTextXYTriplexVertical", TRIPLEX_FONT, VERT_DIR, 4, 14, 400, 560, "Fuel Station"},
};

void BM_OutText(benchmark::State& state, const text_case& c) {
    platform::reset_screen();
    if (c.font == DEFAULT_FONT)
        settextstyle(c.font, c.direction, c.size);
    else if (!use_stroked_font(state, c.font, c.direction, c.size))
        return;
    text_repeatedly(state, c.colour, c.x, c.y, c.text);
}
const bool text_registered = [] {
    for (const text_case& c : text_cases) benchmark::RegisterBenchmark(c.name, BM_OutText, c);
    return true;
}();

void BM_Bar3dLineFill(benchmark::State& state) {
    platform::reset_screen();
    setcolor(0);
    setfillstyle(LINE_FILL, 69);
    for (auto _ : state) {
        bar3d(200, 499, 300, 100, 20, 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Bar3dLineFill);

// ---- Lines against a plain walk ------------------------------------------------------------

struct segment {
    int x1, y1, x2, y2;
};

// 1000 lines between random points: on the screen (0), reaching up to 200 pixels beyond its
// edges so that most are clipped (1).
std::vector<segment> random_segments(bool clipped) {
    std::mt19937 gen(1000);
    const int margin = clipped ? 200 : 0;
    std::uniform_int_distribution<int> x(-margin, 799 + margin), y(-margin, 599 + margin);
    std::vector<segment> lines(1000);
    for (segment& l : lines) l = {x(gen), y(gen), x(gen), y(gen)};
    return lines;
}

// The textbook's walk of a line, with no clipping of its own: Bresenham's remainder, each
// pixel tested against the screen's edges and written. Halves round away from the start, as
// the library's lines do, so that both draw the very same pixels.
void plain_line(std::uint8_t* pixels, segment l, std::uint8_t color, int width) {
    const int dx = std::abs(l.x2 - l.x1), dy = std::abs(l.y2 - l.y1);
    const int sx = l.x2 < l.x1 ? -1 : 1, sy = l.y2 < l.y1 ? -1 : 1;
    const bool x_major = dx >= dy;
    const int n = x_major ? dx : dy, a = x_major ? dy : dx;
    const int half = width > 1 ? 1 : 0;
    int x = l.x1, y = l.y1;
    int rest = n; // twice the distance across, plus a half, in units of 1 / 2n
    for (int i = 0; i <= n; ++i) {
        for (int k = -half; k <= half; ++k) {
            const int px = x_major ? x : x + k, py = x_major ? y + k : y;
            if (px >= 0 && py >= 0 && px < 800 && py < 600) pixels[py * 800 + px] = color;
        }
        if (x_major) {
            x += sx;
        } else {
            y += sy;
        }
        rest += 2 * a;
        if (rest >= 2 * n && n > 0) {
            rest -= 2 * n;
            if (x_major) {
                y += sy;
            } else {
                x += sx;
            }
        }
    }
}

// Arguments: clipped (1) or not (0), and the line width (1 or 3). BM_Lines1000 draws through
// line(); BM_PlainLines1000 walks the same lines as above, after checking once that both give
// the same pixels (it stops with an error if not).
void line_cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"clipped", "width"})->ArgsProduct({{0, 1}, {1, 3}})->Unit(benchmark::kMicrosecond);
}

void BM_Lines1000(benchmark::State& state) {
    platform::reset_screen();
    const auto lines = random_segments(state.range(0) != 0);
    setlinestyle(SOLID_LINE, 0xFFFF, static_cast<int>(state.range(1)));
    int color = 0;
    for (auto _ : state) {
        setcolor(++color & 0xFF);
        for (const segment& l : lines) line(l.x1, l.y1, l.x2, l.y2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Lines1000)->Apply(line_cases);

void BM_PlainLines1000(benchmark::State& state) {
    const auto lines = random_segments(state.range(0) != 0);
    const int width = static_cast<int>(state.range(1));
    std::vector<std::uint8_t> plain(800 * 600, 0);
    platform::reset_screen();
    setlinestyle(SOLID_LINE, 0xFFFF, width);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto color = static_cast<std::uint8_t>(1 + i % 250);
        setcolor(color);
        line(lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2);
        plain_line(plain.data(), lines[i], color, width);
    }
    if (!std::equal(plain.begin(), plain.end(), platform::screen().pixels.begin())) {
        state.SkipWithError("the plain walk's pixels differ from line()'s");
        return;
    }
    std::uint8_t color = 0;
    for (auto _ : state) {
        ++color;
        for (const segment& l : lines) plain_line(plain.data(), l, color, width);
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PlainLines1000)->Apply(line_cases);

// ---- Fills ---------------------------------------------------------------------------------

// The whole screen in one colour through bar(), and memset's time for the same bytes.
void BM_BarWholeScreen(benchmark::State& state) {
    platform::reset_screen();
    int color = 0;
    for (auto _ : state) {
        setfillstyle(SOLID_FILL, ++color & 0xFF);
        bar(0, 0, 799, 599);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BarWholeScreen)->Unit(benchmark::kMicrosecond);

void BM_MemsetWholeScreen(benchmark::State& state) {
    auto& pixels = platform::screen().pixels;
    int color = 0;
    for (auto _ : state) {
        std::memset(pixels.data(), ++color & 0xFF, pixels.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetWholeScreen)->Unit(benchmark::kMicrosecond);

} // namespace
