// Costs of the drawing operations the station repeats most.
#include "platform/machine/graphics.h"
#include "platform/machine/screen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Every window starts with a flood of the whole screen around colour 4.
void BM_FloodfillWholeScreen(benchmark::State& state) {
    platform::reset_screen();
    setfillstyle(SOLID_FILL, 4);
    bar(600, 400, 610, 410); // a little something to flood around
    int fills = 0;
    for (auto _ : state) {
        // Every fill changes the colour (3, 5, 3, ...; 4 is the border), as a fill over its own
        // colour could cost less.
        setfillstyle(SOLID_FILL, 3 + (fills++ & 1) * 2);
        floodfill(0, 0, 4);
        benchmark::ClobberMemory();
    }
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
    int fills = 0;
    for (auto _ : state) {
        // Every fill changes the colour.
        setfillstyle(SOLID_FILL, 5 + (fills++ & 1));
        floodfill(0, 0, 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FloodfillAroundTextScreen);

// A picture left on the screen with every tenth pixel, at random, in the border colour.
void BM_FloodfillAroundScatteredBorder(benchmark::State& state) {
    platform::reset_screen();
    std::srand(7);
    for (auto& p : platform::screen().pixels) p = std::rand() % 10 == 0 ? 4 : 7;
    int fills = 0;
    for (auto _ : state) {
        // Every fill changes the colour.
        setfillstyle(SOLID_FILL, 5 + (fills++ & 1));
        floodfill(0, 0, 4);
        benchmark::ClobberMemory();
    }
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

void BM_OutTextXY8x8(benchmark::State& state) {
    platform::reset_screen();
    setcolor(15);
    for (auto _ : state) {
        outtextxy(300, 520, "Total Vehicles:");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OutTextXY8x8);

// A stroked font is read from the data directory; without it the text falls back to the 8 x 8
// font, which is not what these measure.
bool use_stroked_font(benchmark::State& state, int font, int direction, int size) {
    setenv("FUELSIM_DATA", FUELSIM_DATA_DIR, 0);
    settextstyle(font, direction, size);
    textsettingstype t{};
    gettextsettings(&t);
    if (t.font == font) return true;
    state.SkipWithError("stroked font file not found in the data directory");
    return false;
}

void BM_OutTextXYSmallFont(benchmark::State& state) {
    platform::reset_screen();
    if (!use_stroked_font(state, SMALL_FONT, HORIZ_DIR, 4)) return;
    setcolor(8);
    for (auto _ : state) {
        outtextxy(265, 294, "Off-Peak Hour");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OutTextXYSmallFont);

// The same 19 characters in the 8 x 8 font and in the small font at size 4.
constexpr const char* nineteen = "Fuel Remaining: 800";

void BM_OutTextXY8x8Nineteen(benchmark::State& state) {
    platform::reset_screen();
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    setcolor(15);
    for (auto _ : state) {
        outtextxy(300, 520, nineteen);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OutTextXY8x8Nineteen);

void BM_OutTextXYSmallFontNineteen(benchmark::State& state) {
    platform::reset_screen();
    if (!use_stroked_font(state, SMALL_FONT, HORIZ_DIR, 4)) return;
    setcolor(15);
    for (auto _ : state) {
        outtextxy(300, 520, nineteen);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OutTextXYSmallFontNineteen);

// Large vertical text in the triplex font: long strokes, turned a quarter.
void BM_OutTextXYTriplexVertical(benchmark::State& state) {
    platform::reset_screen();
    if (!use_stroked_font(state, TRIPLEX_FONT, VERT_DIR, 4)) return;
    setcolor(14);
    for (auto _ : state) {
        outtextxy(400, 560, "Fuel Station");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OutTextXYTriplexVertical);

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

} // namespace
