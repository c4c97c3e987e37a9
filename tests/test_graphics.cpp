// The drawing operations against exact pixels.
#include "platform/headless/headless_machine.h"
#include "platform/machine/graphics.h"
#include "platform/machine/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::screen;

// Pixels lie row by row, 800 bytes to a row, so (5, 2) is index 1605. Nothing checks the range: x
// = 800 would read the first pixel of the next row, so callers must keep to 0..799 and 0..599.
std::uint8_t px(int x, int y) {
    return screen().pixels[y * 800 + x];
}

int count_color(int color) {
    int n = 0;
    for (auto p : screen().pixels) n += p == color ? 1 : 0;
    return n;
}

// Counts pixels of `color` inside the rectangle x0..x1 x y0..y1 (inclusive).
int count_in(int x0, int y0, int x1, int y1, int color) {
    // Both ends count: 10..20 is 11 columns. Reversed corners give 0 rather than being swapped,
    // and the rectangle must lie on the screen because px does not check.
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += px(x, y) == color ? 1 : 0;
    return n;
}

// The pixels 4-connected to (0, 0) without crossing `border`, found the slow and obvious way.
std::vector<bool> reachable_from_corner(std::uint8_t border) {
    // One flag per pixel in screen order. If the corner itself has the border colour nothing is
    // pushed, and all flags stay false.
    std::vector<bool> seen(800 * 600, false);
    std::vector<int> todo;
    // Range is tested before the index is formed, since x = -1 would otherwise land on the last
    // pixel of the row above. A pixel is marked when it is pushed, not when it is popped, so it
    // enters the list once at most and the loop must end.
    auto visit = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= 800 || y >= 600) return;
        const int i = y * 800 + x;
        if (seen[i] || screen().pixels[i] == border) return;
        seen[i] = true;
        todo.push_back(i);
    };
    visit(0, 0);
    while (!todo.empty()) {
        // An explicit stack instead of recursion, because a region can hold 480000 pixels. The
        // index splits back into x = i % 800 and y = i / 800.
        const int i = todo.back();
        todo.pop_back();
        visit(i % 800 - 1, i / 800);
        visit(i % 800 + 1, i / 800);
        visit(i % 800, i / 800 - 1);
        visit(i % 800, i / 800 + 1);
    }
    return seen;
}

// Each TEST_F starts from a reset screen. The tests written with plain TEST do not get this and
// must set up or drain the shared screen state themselves.
class Graphics : public ::testing::Test {
  protected:
    void SetUp() override { platform::reset_screen(); }
};

// ---- Palette and mode control ------------------------------------------------------------------

std::array<int, 3> entry(const std::array<std::uint8_t, 768>& p, int i) {
    // An entry is three consecutive bytes, red, green and blue, so entry 16 starts at byte 48.
    // They are widened to int so that a failed comparison prints numbers, not characters.
    return {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
}

// Components run from 0 to 63, the six-bit range of the VGA palette registers. The first 32
// entries are checked in full, the rest by samples.
TEST(Palette, IsTheStandardVgaDefault) {
    const auto& p = platform::default_palette();
    const int ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                            {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                            {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                            {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (int i = 0; i < 16; ++i) {
        // The parentheses around the std::array are needed: the commas inside its braces would
        // otherwise split the macro's arguments.
        EXPECT_EQ(entry(p, i), (std::array<int, 3>{ega[i][0], ega[i][1], ega[i][2]})) << i;
    }
    const int grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(entry(p, 16 + i), (std::array<int, 3>{grey[i], grey[i], grey[i]})) << 16 + i;
    }
    struct spot {
        int index;
        std::array<int, 3> rgb;
    };
    // The samples include the first entry of each block of 24: 32, 56, 80, then 104, 128, 152,
    // then 176, 200, 224. From 248 on the entries are black, which takes in 255, the drawing
    // colour after initgraph.
    const spot spots[] = {
        {32, {0, 0, 63}},    {36, {63, 0, 63}},   {40, {63, 0, 0}},    {44, {63, 63, 0}},
        {48, {0, 63, 0}},    {52, {0, 63, 63}},   {55, {0, 16, 63}},   {56, {31, 31, 63}},
        {69, {55, 63, 31}},  {79, {31, 39, 63}},  {80, {45, 45, 63}},  {103, {45, 49, 63}},
        {104, {0, 0, 28}},   {128, {14, 14, 28}}, {138, {28, 21, 14}}, {152, {20, 20, 28}},
        {176, {0, 0, 16}},   {200, {8, 8, 16}},   {222, {8, 12, 16}},  {224, {11, 11, 16}},
        {247, {11, 12, 16}}, {248, {0, 0, 0}},    {255, {0, 0, 0}},
    };
    for (const auto& s : spots) EXPECT_EQ(entry(p, s.index), s.rgb) << s.index;
}

// A global, because the detection callback is a plain function and cannot carry state of its own.
// The test sets it to 0 before it counts.
int detect_calls = 0;
// The 3 returned here is the mode that initgraph hands back in gm, which the test below relies on.
int detect_vga256() {
    ++detect_calls;
    return 3;
}

// The first initgraph gets DETECT, so it runs the callback and stores the driver and mode in gd
// and gm. The second gets those stored values back, which is why the callback count must stay at
// 1.
TEST(Mode, InitgraphDetectsAndRestartRestoresEverything) {
    headless::start();
    const int driver = installuserdriver("Screen256", detect_vga256);
    int gd = DETECT;
    int gm = 0;
    // Set to 0 after the driver is installed, so that only calls made through initgraph are
    // counted.
    detect_calls = 0;
    initgraph(&gd, &gm, "c:\\gfx");
    EXPECT_EQ(detect_calls, 1);
    EXPECT_EQ(gd, driver);
    EXPECT_EQ(gm, 3);
    EXPECT_TRUE(screen().graphics_on);
    EXPECT_EQ(getmaxx(), 799);
    EXPECT_EQ(getmaxy(), 599);

    // Change everything a run changes: a picture's palette, pixels, every setting.
    screen().palette.fill(7);
    // These values differ from the defaults checked after the restart, for example colour 222
    // against 255 and thickness 3 against 1. A setting that survived the restart would therefore
    // show.
    setcolor(222);
    setfillstyle(LINE_FILL, 69);
    setlinestyle(SOLID_LINE, 1, 3);
    settextstyle(DEFAULT_FONT, VERT_DIR, 3);
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    // Puts 69 on half of the rows of the whole screen, so the later count of 480000 zero pixels
    // can only come from a real clear.
    bar(0, 0, 799, 599);

    closegraph();
    EXPECT_FALSE(screen().graphics_on);
    initgraph(&gd, &gm, "c:\\gfx");
    EXPECT_EQ(detect_calls, 1) << "a known driver is not detected again";
    EXPECT_EQ(gd, driver);
    EXPECT_EQ(gm, 3);
    EXPECT_EQ(screen().palette, platform::default_palette());
    EXPECT_EQ(count_color(0), 800 * 600);
    EXPECT_EQ(getcolor(), 255);
    // Starts zeroed, so a getter that stored nothing would fail on the colour 255.
    fillsettingstype fill{};
    getfillsettings(&fill);
    EXPECT_EQ(fill.pattern, SOLID_FILL);
    EXPECT_EQ(fill.color, 255);
    linesettingstype lines{};
    getlinesettings(&lines);
    EXPECT_EQ(lines.linestyle, SOLID_LINE);
    EXPECT_EQ(lines.thickness, 1);
    textsettingstype text{};
    gettextsettings(&text);
    EXPECT_EQ(text.font, DEFAULT_FONT);
    EXPECT_EQ(text.direction, HORIZ_DIR);
    EXPECT_EQ(text.charsize, 1);
    EXPECT_EQ(text.horiz, LEFT_TEXT);
    EXPECT_EQ(text.vert, TOP_TEXT);
    closegraph();
}

TEST_F(Graphics, EveryChangeBumpsTheGeneration) {
    // The operations run in this order on one screen, each on top of what the earlier ones left.
    // reset_screen is in the list too: it must raise the counter like the others and not set it
    // back.
    const std::vector<std::function<void()>> ops = {
        [] { putpixel(1, 1, 3); },         [] { line(0, 0, 10, 10); },
        [] { rectangle(5, 5, 9, 9); },     [] { bar(1, 1, 2, 2); },
        [] { bar3d(5, 50, 9, 40, 3, 1); }, [] { circle(50, 50, 5); },
        [] { floodfill(300, 300, 4); },    [] { cleardevice(); },
        [] { outtextxy(3, 3, "x"); },      [] { platform::reset_screen(); },
    };
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // Read again before each operation, so one that leaves the counter alone fails under its
        // own index and cannot hide behind the one before.
        const auto before = screen().generation;
        ops[i]();
        EXPECT_GT(screen().generation, before) << i;
    }
}

// ---- Lines and outlines ------------------------------------------------------------------------

TEST_F(Graphics, LinesOfWidthOneAndThree) {
    setcolor(5);
    line(10, 10, 20, 10);
    // Both end points are drawn: 10..20 is 11 pixels. The same count on the whole screen and on
    // row 10 alone shows that no pixel went elsewhere.
    EXPECT_EQ(count_color(5), 11);
    EXPECT_EQ(count_in(10, 10, 20, 10, 5), 11);

    platform::reset_screen();
    setcolor(5);
    line(0, 0, 7, 3); // mostly horizontal: one pixel per column
    EXPECT_EQ(count_color(5), 8);
    EXPECT_EQ(px(0, 0), 5);
    EXPECT_EQ(px(7, 3), 5);

    // A window's shadow: three pixels wide, rows around a horizontal line, columns around a
    // vertical one.
    platform::reset_screen();
    setcolor(9);
    setlinestyle(SOLID_LINE, 1, 3);
    line(11, 591, 791, 591);
    line(791, 11, 791, 591);
    // 791 - 11 + 1 = 781 columns on rows 590 to 592, which are row 591 and one on each side. The
    // upright line likewise has 581 rows on columns 790 to 792.
    EXPECT_EQ(count_in(11, 590, 791, 592, 9), 781 * 3);
    EXPECT_EQ(count_in(790, 11, 792, 591, 9), 581 * 3);
    // The lines share columns 790..791 and rows 590..591, because neither is lengthened by its
    // width. Those 4 pixels would be counted twice: 2343 + 1743 - 4 = 4082.
    EXPECT_EQ(count_color(9), 781 * 3 + 581 * 3 - 2 * 2); // the corner overlap
    // One pixel beyond each line's start: the extra width goes sideways only, never past the end
    // points.
    EXPECT_EQ(px(10, 591), 0);
    EXPECT_EQ(px(791, 10), 0);
    EXPECT_EQ(px(793, 300), 0);
}

TEST_F(Graphics, LineIsTheSameWhetherOrNotClipped) {
    // Both lines fall 1 row in 2 columns and end at (500, 300), so both cross x = 0 at y = 50. The
    // second start lies 799200 columns and 399600 rows further back, exactly the same slope, so
    // even the rounding has to agree. A line restarted from a rounded clipping point could differ
    // by a pixel.
    setcolor(5);
    line(-300, -100, 500, 300);
    const auto whole = screen().pixels;
    platform::reset_screen();
    setcolor(5);
    line(-799500, -399700, 500, 300); // the same line, started much further away
    EXPECT_EQ(screen().pixels, whole);
}

TEST_F(Graphics, RectangleOutlinesOnly) {
    setcolor(6);
    // The corners are given larger first. Each horizontal side has 21 pixels, and each vertical
    // side adds 19 because its two corners are already counted: 80 in all.
    rectangle(30, 40, 10, 20);
    EXPECT_EQ(count_color(6), 2 * 21 + 2 * 19);
    EXPECT_EQ(px(10, 20), 6);
    EXPECT_EQ(px(30, 40), 6);
    EXPECT_EQ(px(20, 30), 0);
}

// ---- Filled shapes -----------------------------------------------------------------------------

TEST_F(Graphics, BarTakesCornersInEitherOrderWithoutOutline) {
    // An outline colour that differs from the fill, so the zero count of colour 5 below proves
    // that bar draws no border. The fill is 21 x 21 pixels, both edges included.
    setcolor(5);
    setfillstyle(SOLID_FILL, 9);
    bar(10, 20, 30, 40);
    const auto expected = screen().pixels;
    EXPECT_EQ(count_color(9), 21 * 21);
    EXPECT_EQ(count_color(5), 0);
    // The other three ways to name the same two opposite corners. Each must give the same whole
    // screen, not just the same count.
    const std::array<std::array<int, 4>, 3> others = {
        {{30, 40, 10, 20}, {10, 40, 30, 20}, {30, 20, 10, 40}}};
    for (const auto& c : others) {
        platform::reset_screen();
        setfillstyle(SOLID_FILL, 9);
        bar(c[0], c[1], c[2], c[3]);
        EXPECT_EQ(screen().pixels, expected) << c[0] << "," << c[1];
    }
}

TEST_F(Graphics, LineFillBandsAlignToTheScreen) {
    // The pattern is tied to the screen row, not to the top of the bar: rows with y % 4 of 0 or 1
    // are coloured. The bar starts at row 1 on purpose: row 1 is 69, rows 2 and 3 are 0, row 4 is
    // 69 again. A pattern counted from the bar's top would colour row 2.
    setfillstyle(LINE_FILL, 69);
    bar(3, 1, 10, 17);
    for (int y = 1; y <= 17; ++y) {
        const int expected = (y % 4) < 2 ? 69 : 0;
        EXPECT_EQ(px(5, y), expected) << y;
    }
    // A background of 7 makes it visible that EMPTY_FILL writes colour 0, neither skipping the
    // pixels nor using the 69 it was given.
    screen().pixels.fill(7);
    setfillstyle(EMPTY_FILL, 69);
    bar(0, 0, 3, 3);
    EXPECT_EQ(count_in(0, 0, 3, 3, 0), 16);
}

TEST_F(Graphics, Bar3dDrawsDepthAndTopFaceAtTheSmallerY) {
    // The graph's bar: the corner on the axis given first.
    setcolor(0);
    // The background 3 differs from the outline's 0 and the pattern's 69, so a pixel that was left
    // alone can be told from one drawn in either.
    screen().pixels.fill(3);
    setfillstyle(LINE_FILL, 69);
    bar3d(200, 499, 300, 380, 20, 1);
    // A depth of 20 moves the back edges 20 columns right and 20 * 3 / 4 = 15 rows up.
    const int dy = 15; // three quarters of the depth
    // Front face: outline in colour 0, pattern inside.
    for (int x = 200; x <= 300; ++x) {
        EXPECT_EQ(px(x, 380), 0);
        EXPECT_EQ(px(x, 499), 0);
    }
    for (int y = 380; y <= 499; ++y) {
        EXPECT_EQ(px(200, y), 0);
        EXPECT_EQ(px(300, y), 0);
    }
    // The bands follow the screen rows here as well: 381 % 4 = 1 is coloured, 383 % 4 = 3 is not.
    EXPECT_EQ(px(250, 381), 69);
    EXPECT_EQ(px(250, 383), 0);
    // Top face at row 380, its back edge at 380 - dy; right face up to 320.
    for (int x = 220; x <= 320; ++x) EXPECT_EQ(px(x, 380 - dy), 0) << x;
    // The rear upright edge is the front one at x = 300 moved by (20, -15), so it spans rows 365
    // to 484.
    for (int y = 380 - dy; y <= 499 - dy; ++y) EXPECT_EQ(px(320, y), 0) << y;
    // The slanted edges rise 3 rows in 4 columns, so 8 columns along is 6 rows up.
    EXPECT_EQ(px(208, 380 - 6), 0); // on the left top edge (200,380)-(220,365)
    EXPECT_EQ(px(308, 380 - 6), 0); // on the right top edge
    EXPECT_EQ(px(250, 370), 3);     // the top face itself is not filled
    EXPECT_EQ(px(310, 450), 3);     // nor the right face
    EXPECT_EQ(px(321, 400), 3);
    EXPECT_EQ(px(199, 400), 3);

    // Without the top face only the right face is drawn.
    screen().pixels.fill(3);
    // Same size of bar with the smaller y given first, so the other corner order is covered too.
    bar3d(400, 380, 500, 499, 20, 0);
    EXPECT_EQ(px(450, 380 - dy), 3);
    EXPECT_EQ(px(520, 420), 0);

    // A total of 0 gives a flat bar on rows 499 and 500.
    screen().pixels.fill(3);
    bar3d(600, 499, 700, 500, 20, 1);
    // The face is 101 columns by 2 rows, so the outline takes all 202 pixels and no pattern shows.
    // The next two checks, halfway along the bar, show that the rows just above and below stay
    // untouched there.
    EXPECT_EQ(count_in(600, 499, 700, 500, 0), 202);
    EXPECT_EQ(px(650, 498), 3);
    EXPECT_EQ(px(650, 501), 3);
}

TEST_F(Graphics, CircleUsesSquarePixels) {
    setcolor(8);
    circle(100, 100, 10);
    // The four points at full radius on the axes. The same reach sideways and up and down means no
    // aspect correction is applied.
    for (auto [x, y] :
         std::vector<std::pair<int, int>>{{110, 100}, {90, 100}, {100, 110}, {100, 90}}) {
        EXPECT_EQ(px(x, y), 8) << x << "," << y;
    }
    EXPECT_EQ(px(100, 100), 0);
    // Symmetric in both axes and across the diagonal.
    for (int dy = -10; dy <= 10; ++dy) {
        for (int dx = -10; dx <= 10; ++dx) {
            EXPECT_EQ(px(100 + dx, 100 + dy), px(100 + dy, 100 + dx));
            EXPECT_EQ(px(100 + dx, 100 + dy), px(100 - dx, 100 - dy));
        }
    }
}

TEST_F(Graphics, FillpolyFillsThenOutlines) {
    // The notice's warning triangle.
    const int a[8] = {300, 260, 280, 300, 320, 300, 300, 260};
    screen().pixels.fill(7);
    setcolor(8);
    setfillstyle(SOLID_FILL, 14);
    fillpoly(4, a);
    EXPECT_EQ(px(300, 260), 8);
    EXPECT_EQ(px(280, 300), 8);
    EXPECT_EQ(px(320, 300), 8);
    EXPECT_EQ(px(300, 300), 8); // the base
    // At row y the sides stand at 300 - (y - 260) / 2 and its mirror image. Row 262 has sides at
    // 299 and 301, leaving just x = 300 to fill. Row 297 starts at about 281, so 285 is inside,
    // while at row 280 the side is at 290 and 285 is outside.
    EXPECT_EQ(px(300, 290), 14);
    EXPECT_EQ(px(300, 262), 14);
    EXPECT_EQ(px(285, 297), 14);
    EXPECT_EQ(px(300, 259), 7);
    EXPECT_EQ(px(300, 301), 7);
    EXPECT_EQ(px(279, 300), 7);
    EXPECT_EQ(px(285, 280), 7);
    EXPECT_EQ(count_in(0, 0, 799, 259, 7), 800 * 260);
}

// ---- Flood fill --------------------------------------------------------------------------------

TEST_F(Graphics, WholeScreenFloodSparesShapesOfTheBorderColour) {
    // Scatter of colours, then a ring, a box and a picture-like block in colour 4.
    for (int i = 0; i < 800 * 600; ++i)
        screen().pixels[i] = static_cast<std::uint8_t>(i % 7 == 4 ? 5 : i % 7);
    // The scatter replaces 4 with 5, so colour 4 comes only from the three shapes drawn here.
    setcolor(4);
    circle(400, 300, 30);
    rectangle(100, 100, 200, 150);
    setfillstyle(SOLID_FILL, 4);
    bar(600, 400, 610, 410);
    const auto before = screen().pixels;
    // Must be worked out before the flood, which overwrites the pixels it looks at.
    const auto outside = reachable_from_corner(4);
    // Colour 3 already occurs in the scatter. A fill that took pixels of its own colour as done,
    // or as a wall, would leave gaps, and the comparison below would find them.
    setfillstyle(SOLID_FILL, 3);
    floodfill(0, 0, 4);
    for (int i = 0; i < 800 * 600; ++i) {
        // Compares each pixel with the slow search: reached pixels become 3, the others keep their
        // old value. ASSERT stops at the first difference instead of reporting up to 480000.
        ASSERT_EQ(screen().pixels[i], outside[i] ? 3 : before[i]) << i % 800 << "," << i / 800;
    }
    EXPECT_EQ(px(400, 300), before[300 * 800 + 400]);
    EXPECT_EQ(px(150, 125), before[125 * 800 + 150]);
    EXPECT_EQ(px(605, 405), 4);
    EXPECT_EQ(px(400, 200), 3);
}

TEST_F(Graphics, RadiusFourRingHoldsItsFill) {
    screen().pixels.fill(7);
    setcolor(8);
    circle(250, 145, 4);
    // The picture before the fill. The loop below treats any pixel that differs from it as filled.
    const auto ring = screen().pixels;
    setfillstyle(SOLID_FILL, 15);
    floodfill(250, 145, 8);
    int inside = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            if (px(x, y) != ring[y * 800 + x]) {
                // A changed pixel must be within 3 columns and 3 rows of the centre, so the fill
                // has at most 7 x 7 = 49 pixels to take and a leak through the ring fails at once.
                ASSERT_LT(std::abs(x - 250), 4) << x << "," << y;
                ASSERT_LT(std::abs(y - 145), 4) << x << "," << y;
                ASSERT_EQ(px(x, y), 15);
                ++inside;
            }
        }
    }
    // Guards against a fill that stops early: a few pixels around the centre would pass the checks
    // in the loop.
    EXPECT_GT(inside, 30);
    EXPECT_EQ(px(250, 145), 15);

    // Selecting: a radius-2 dot filled in colour 0 against a border of colour 0.
    setcolor(0);
    circle(250, 145, 2);
    setfillstyle(SOLID_FILL, 0);
    // Fill and border are the same colour here. The start pixel is still 15 from the first fill,
    // so the flood may begin, and it must stop at the small circle instead of spreading to the
    // ring.
    floodfill(250, 145, 0);
    EXPECT_EQ(px(250, 145), 0);
    EXPECT_EQ(px(251, 144), 0);
    EXPECT_EQ(px(253, 145), 15); // between the dot and the ring
    EXPECT_EQ(px(254, 145), 8);
    // Unselecting: the whole inside of the ring in 15 again.
    setfillstyle(SOLID_FILL, 15);
    floodfill(250, 145, 8);
    // Copied out because the screen is about to be reset and drawn again. The fresh ring and fill
    // must match it exactly, which shows that no pixel of the dot is left behind.
    std::vector<std::uint8_t> after(screen().pixels.begin(), screen().pixels.end());
    platform::reset_screen();
    screen().pixels.fill(7);
    setcolor(8);
    circle(250, 145, 4);
    setfillstyle(SOLID_FILL, 15);
    floodfill(250, 145, 8);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), screen().pixels.begin()));
}

TEST_F(Graphics, FloodFillsAStripClosedByBarsAndLines) {
    // A table's header strip: two bands and two side lines of colour 0 on a body of 7.
    screen().pixels.fill(7);
    setcolor(0);
    setfillstyle(SOLID_FILL, 0);
    bar(185, 40, 610, 42);
    bar(185, 60, 610, 62);
    line(185, 40, 185, 560);
    line(610, 40, 610, 560);
    bar(185, 560, 610, 562);
    const auto before = screen().pixels;
    setfillstyle(SOLID_FILL, 79);
    // The start lies between the two bands. The bands end at row 42 and begin again at row 60, and
    // the side lines stand at 185 and 610, which leaves columns 186..609 and rows 43..59.
    floodfill(195, 45, 0);
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            const bool strip = x >= 186 && x <= 609 && y >= 43 && y <= 59;
            ASSERT_EQ(px(x, y), strip ? 79 : before[y * 800 + x]) << x << "," << y;
        }
    }
}

TEST_F(Graphics, FloodFromBorderPixelOrOffScreenFillsNothing) {
    setcolor(4);
    rectangle(10, 10, 50, 50);
    const auto before = screen().pixels;
    setfillstyle(SOLID_FILL, 3);
    // The first start lies on the border itself, the others off the screen. By plain index (800,
    // 0) would be pixel (0, 1), and a start moved to the nearest edge would flood everything
    // outside the rectangle, so either mistake changes the picture.
    for (auto [x, y] : std::vector<std::pair<int, int>>{
             {10, 10}, {-1, 0}, {0, -1}, {800, 0}, {0, 600}, {-100000, 5}}) {
        floodfill(x, y, 4);
        EXPECT_EQ(screen().pixels, before) << x << "," << y;
    }
}

TEST_F(Graphics, FloodFollowsWindingCorridorsFourConnected) {
    // A maze-like comb: the fill must go round every tooth, up and down, but not through a
    // diagonal gap.
    screen().pixels.fill(0);
    setfillstyle(SOLID_FILL, 4);
    // Teeth 10 wide with gaps of 10 between them. At x = 20 the tooth stands on the bottom and the
    // way past is above row 100, at x = 40 it hangs from the top and the way past is below row
    // 500, and so on to x = 680.
    for (int x = 20; x < 700; x += 20) {
        if ((x / 20) % 2 == 0)
            bar(x, 0, x + 9, 500);
        else
            bar(x, 100, x + 9, 599);
    }
    // A cell sealed by diagonal neighbours only.
    bar(750, 10, 760, 20);
    // Two holes in a solid block of the border colour, touching each other only at a corner.
    putpixel(755, 15, 0);
    putpixel(756, 16, 0);
    setfillstyle(SOLID_FILL, 2);
    floodfill(0, 0, 4);
    // The foot of the second corridor, and the top of the area behind the last tooth, which can be
    // reached only by going round all of them.
    EXPECT_EQ(px(35, 599), 2);
    EXPECT_EQ(px(695, 0), 2);
    EXPECT_EQ(px(755, 15), 0);
    EXPECT_EQ(px(756, 16), 0);
    // The two sealed pixels are the only zeros left, so the fill reached the whole of the
    // corridors.
    EXPECT_EQ(count_color(0), 2);
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST_F(Graphics, GetimagePutimageRoundTrip) {
    // Each row is shifted against the one above, and adding the row number keeps the pattern from
    // repeating every 8 rows. A picture copied with rows mixed up or at a wrong width would
    // therefore not match.
    for (int i = 0; i < 800 * 600; ++i)
        screen().pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 800);
    const unsigned size = imagesize(10, 20, 118, 57);
    // Both corners are included: 118 - 10 + 1 = 109 columns and 57 - 20 + 1 = 38 rows, one byte
    // each, after a header of 4 bytes.
    EXPECT_EQ(size, 4u + 109u * 38u);
    EXPECT_EQ(imagesize(118, 57, 10, 20), size);
    std::vector<std::uint8_t> buf(size);
    getimage(10, 20, 118, 57, buf.data());
    // The header holds the real width and height, low byte first, not the size less one.
    EXPECT_EQ(buf[0] | (buf[1] << 8), 109);
    EXPECT_EQ(buf[2] | (buf[3] << 8), 38);
    EXPECT_EQ(buf[4], px(10, 20));
    // Rows follow each other without padding: second row, second column is 4 + 109 + 1.
    EXPECT_EQ(buf[4 + 109 + 1], px(11, 21));
    platform::reset_screen();
    putimage(300, 400, buf.data(), COPY_PUT);
    for (int y = 0; y < 38; ++y)
        for (int x = 0; x < 109; ++x) ASSERT_EQ(px(300 + x, 400 + y), buf[4 + y * 109 + x]);
    // The picture contains zeros of its own, so they are taken off the count. What remains says
    // that every pixel outside the 109 x 38 area is still 0.
    EXPECT_EQ(count_color(0) + 109 * 38 - count_in(300, 400, 408, 437, 0), 800 * 600);
}

TEST_F(Graphics, PutimageAcrossEveryEdgeDrawsTheVisiblePart) {
    std::vector<std::uint8_t> pic(4 + 20 * 10, 9);
    // The buffer was filled with 9 throughout, so its first four bytes are overwritten with the
    // size, 20 by 10.
    pic[0] = 20;
    pic[1] = 0;
    pic[2] = 10;
    pic[3] = 0;
    struct place {
        int x, y, visible;
    };
    // The visible part is worked out by hand: at x = -5 there are 15 of 20 columns left, at y =
    // 595 there are 5 of 10 rows. At (-19, -9) only the picture's last pixel shows, and one column
    // further, at x = -20, nothing does.
    const place places[] = {{-5, 100, 15 * 10},  {790, 100, 10 * 10}, {100, -4, 20 * 6},
                            {100, 595, 20 * 5},  {-19, -9, 1},        {799, 599, 1},
                            {-20, 0, 0},         {800, 0, 0},         {0, 600, 0},
                            {-40000, -40000, 0}, {40000, 40000, 0}};
    for (const auto& p : places) {
        platform::reset_screen();
        putimage(p.x, p.y, pic.data(), COPY_PUT);
        EXPECT_EQ(count_color(9), p.visible) << p.x << "," << p.y;
    }
}

TEST_F(Graphics, GetimageOffScreenReadsZero) {
    screen().pixels.fill(6);
    // 4 x 4 pixels, of which only the 2 x 2 at columns and rows 0 and 1 are on the screen. Those
    // must read 6 and the other twelve 0.
    std::vector<std::uint8_t> buf(imagesize(-2, -2, 1, 1));
    getimage(-2, -2, 1, 1, buf.data());
    int sixes = 0;
    for (std::size_t i = 4; i < buf.size(); ++i) sixes += buf[i] == 6 ? 1 : 0;
    EXPECT_EQ(sixes, 4);
    EXPECT_EQ(buf[4], 0);
    // 70001 columns do not fit a 16-bit width, and the answer is then 0 instead of a size cut
    // short.
    EXPECT_EQ(imagesize(0, 0, 70000, 1), 0u) << "too wide for the header";
}

// ---- Clipping ----------------------------------------------------------------------------------

// Out-of-range calls of every operation: nothing may be written outside the screen (the
// palette and drawing state that follow the pixels stay intact, and the sanitizers watch
// the rest), and whatever part lies on the screen is drawn.
TEST_F(Graphics, EverythingClipsToTheScreen) {
    // Fits an int, but the distance from -big to big is 4000000000, which does not. Drawing code
    // that subtracts such coordinates has to use a wider type.
    const int big = 2000000000;
    struct clip_case {
        const char* name;
        std::function<void()> draw;
        int min_drawn; // pixels of colour 9 expected at least
    };
    // The expected counts are lower bounds and come from the visible part: a line from x = -50 to
    // 10 shows columns 0..10, which is 11 pixels, and the bar to 810, 610 shows 10 x 10. A case
    // with 0 checks only that the palette survives.
    const std::vector<clip_case> cases = {
        {"putpixel",
         [] {
             // One step beyond each edge. As plain indices some of these would still fall on the
             // screen: (800, 0) would be the start of row 1.
             putpixel(-1, 0, 9);
             putpixel(800, 0, 9);
             putpixel(0, 600, 9);
             putpixel(0, -1, 9);
         },
         0},
        {"line left", [] { line(-50, 10, 10, 10); }, 11},
        {"line right", [] { line(790, 10, 900, 10); }, 10},
        {"line top", [] { line(10, -50, 10, 10); }, 11},
        {"line bottom", [] { line(10, 590, 10, 900); }, 10},
        {"line huge", [big] { line(-big, -big, big, big); }, 600},
        {"line huge steep", [big] { line(3, -big, 5, big); }, 600},
        {"thick line edges",
         [] {
             // With a width of 3, one of the three rows or columns of each edge line falls off the
             // screen.
             setlinestyle(SOLID_LINE, 1, 3);
             line(0, 0, 799, 0);
             line(0, 599, 799, 599);
             line(0, 0, 0, 599);
             line(799, 0, 799, 599);
         },
         4 * 600},
        {"rectangle around", [big] { rectangle(-big, -big, big, big); }, 0},
        {"rectangle edges", [] { rectangle(-1, -1, 800, 600); }, 0},
        {"rectangle on edges", [] { rectangle(0, 0, 799, 599); }, 2 * 800 + 2 * 598},
        {"bar huge", [big] { bar(big, big, -big, -big); }, 800 * 600},
        {"bar off left", [] { bar(-20, 10, -1, 20); }, 0},
        {"bar off right", [] { bar(800, 10, 900, 20); }, 0},
        {"bar partly", [] { bar(790, 590, 810, 610); }, 100},
        {"bar3d huge", [big] { bar3d(-big, -big, big, big, big, 1); }, 800 * 600},
        {"bar3d up off the top", [] { bar3d(600, 499, 700, -100, 20, 1); }, 101 * 500},
        {"bar3d negative depth", [] { bar3d(0, 0, 30, 30, -100, 1); }, 31 * 31},
        {"circle edges",
         [] {
             // The corner circles show a quarter each and supply the expected pixels. The third
             // draws nothing visible: the screen's corners are 500 from its centre, well inside
             // the radius of 1000.
             circle(0, 0, 50);
             circle(799, 599, 50);
             circle(400, 300, 1000);
         },
         50},
        {"circle huge",
         [big] {
             circle(big, big, big);
             circle(-big, 0, 10);
             circle(400, 300, big);
         },
         0},
        {"fillpoly huge",
         [big] {
             // The slanted sides pass the screen near y = -1000000000 and 1000000000, so the
             // screen lies wholly inside the triangle. The first point is not repeated here:
             // fillpoly has to close the shape itself.
             const int pts[6] = {-big, -big, big, 0, -big, big};
             fillpoly(3, pts);
         },
         800 * 300},
        {"fillpoly partly",
         [] {
             // Columns run past both sides and the bottom edge is at row 50, so rows 0..50 are
             // filled: 51 full rows.
             const int pts[8] = {-100, -100, 900, -100, 900, 50, -100, 50};
             fillpoly(4, pts);
         },
         800 * 51},
        {"text edges",
         [] {
             outtextxy(-4, -4, "Edge");
             outtextxy(795, 595, "Edge");
             settextstyle(DEFAULT_FONT, HORIZ_DIR, 10);
             outtextxy(-1000, 590, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
         },
         10},
        {"long text mostly off the screen",
         [] {
             // Solid blocks of 80 x 80 pixels at size 10. The level text starts 1000 characters
             // left of the screen and still has to cover a band of 800 x 80, the upright one runs
             // up from row 80000 and covers 80 x 600, and their crossing of 80 x 80 counts once:
             // 105600.
             const std::string text(20000, '\xDB');
             settextstyle(DEFAULT_FONT, HORIZ_DIR, 10);
             outtextxy(-80000, 10, text.c_str());
             settextstyle(DEFAULT_FONT, VERT_DIR, 10);
             outtextxy(10, 80000, text.c_str());
         },
         800 * 80 + 600 * 80 - 80 * 80},
        {"text huge coordinates",
         [big] {
             outtextxy(big, big, "x");
             outtextxy(-big, -big, "x");
             settextjustify(RIGHT_TEXT, BOTTOM_TEXT);
             outtextxy(-big, -big, "x");
         },
         0},
        {"vertical text edges",
         [] {
             settextstyle(DEFAULT_FONT, VERT_DIR, 4);
             outtextxy(-10, -10, "Edge");
             outtextxy(790, 590, "Edge");
         },
         10},
        {"stroked text edges",
         [] {
             settextstyle(SMALL_FONT, HORIZ_DIR, 10);
             outtextxy(-30, -30, "Pumps");
             outtextxy(770, 580, "Pumps");
             settextstyle(TRIPLEX_FONT, VERT_DIR, 10);
             outtextxy(790, -50, "Litres");
         },
         10},
    };
    for (const auto& c : cases) {
        platform::reset_screen();
        // Outline and fill are both 9, so one count covers every kind of drawing. Both are set
        // again for each case because the screen was just reset and cases may change the settings.
        setcolor(9);
        setfillstyle(SOLID_FILL, 9);
        c.draw();
        EXPECT_EQ(screen().palette, platform::default_palette()) << c.name;
        EXPECT_GE(count_color(9), c.min_drawn) << c.name;
    }
}

// Random calls of every operation, with coordinates from far off the screen to inside it.
class random_operations {
  public:
    // A fixed seed repeats the same calls on every run of a build. Another compiler or library may
    // give others, since the order of evaluating arguments and the method of
    // uniform_int_distribution are left to them.
    explicit random_operations(unsigned seed) : rng_(seed) {
        // A 30 x 20 picture: its width and height as 16-bit words.
        picture_[0] = 30;
        picture_[1] = 0;
        picture_[2] = 20;
        picture_[3] = 0;
    }

    // Colours are arbitrary ints, negative ones included, and the settings are changed before
    // every operation whether or not it uses them. The picture drawn by one call is the background
    // for the next.
    void next() {
        setcolor(static_cast<int>(rng_()));
        setfillstyle(static_cast<int>(rng_() % 4), static_cast<int>(rng_()));
        setlinestyle(SOLID_LINE, 1, rng_() % 2 == 0 ? 1 : 3);
        switch (rng_() % 10) {
        case 0: putpixel(coord(), coord(), 9); break;
        case 1: line(coord(), coord(), coord(), coord()); break;
        case 2: rectangle(coord(), coord(), coord(), coord()); break;
        case 3: bar(coord(), coord(), coord(), coord()); break;
        case 4:
            // The remainder keeps the sign, so depths run from -199 to 199. The circle's radius
            // below can be negative in the same way.
            bar3d(coord(), coord(), coord(), coord(), coord() % 200, static_cast<int>(rng_() % 2));
            break;
        case 5: circle(coord(), coord(), coord() % 70000); break;
        case 6: {
            int pts[10];
            for (int& p : pts) p = coord();
            fillpoly(5, pts);
            break;
        }
        case 7: floodfill(coord(), coord(), static_cast<int>(rng_())); break;
        case 8: putimage(coord(), coord(), picture_.data(), COPY_PUT); break;
        default:
            // Size 0 is possible here as well as 1 to 11, and the fonts include the stroked ones.
            settextstyle(static_cast<int>(rng_() % 3), static_cast<int>(rng_() % 2),
                         static_cast<int>(rng_() % 12));
            settextjustify(static_cast<int>(rng_() % 3), static_cast<int>(rng_() % 3));
            // Mixes letters with a byte above 127, which is negative where char is signed, and a
            // control code, so a glyph lookup has to treat characters as unsigned.
            outtextxy(coord(), coord(), "Fuel \xDB\x10");
            break;
        }
    }

  private:
    // Picks one of four ranges first, so that near and far values are equally frequent. With 10
    // the result is -10..810, mostly on the screen; with 2000000000 the upper end is 2000000800,
    // still within an int.
    int coord() {
        const int r = ranges_[rng_() % 4];
        return static_cast<int>(std::uniform_int_distribution<long long>(-r, r + 800)(rng_));
    }

    std::mt19937 rng_;
    static constexpr int ranges_[] = {10, 1000, 100000, 2000000000};
    // Filled before the constructor's body runs, which then writes the size over the first four
    // bytes. 4 + 30 * 20 = 604 bytes must agree with that size, since putimage is given no length.
    std::vector<std::uint8_t> picture_ = std::vector<std::uint8_t>(4 + 30 * 20, 9);
};

// The sanitizers and the untouched palette show that nothing lands outside the pixels.
TEST_F(Graphics, RandomArgumentsNeverWriteOutsideTheScreen) {
    random_operations ops(12345);
    // The step number in the message, together with the fixed seed, is enough to find the failing
    // call again.
    for (int i = 0; i < 3000; ++i) {
        ops.next();
        ASSERT_EQ(screen().palette, platform::default_palette()) << i;
    }
}

// A back end presents only the areas the drawing says it changed: every pixel that a run of
// operations changed must lie in one of them (the stroked fonts too, so through initgraph).
TEST(ChangedArea, EveryPixelAnOperationChangesIsInTheArea) {
    headless::start();
    int gd = DETECT;
    int gm = 0;
    initgraph(&gd, &gm, "");
    random_operations ops(777);
    // The inner loop advances i, one step per operation. From 0 the runs are 1, 2 and 4 long,
    // which leads to 7 and the same lengths again; the last run may go a little past 3000.
    for (int i = 0; i < 3000;) {
        const std::vector<std::uint8_t> before(screen().pixels.begin(), screen().pixels.end());
        // Thrown away: this empties the list, so the areas taken after the run belong to that run
        // alone.
        platform::take_dirty_areas();
        // One to seven operations between two frames.
        const int run = 1 + i % 7;
        for (int k = 0; k < run; ++k, ++i) ops.next();
        const platform::changed_areas areas = platform::take_dirty_areas();
        // Checked before the areas are read, since count is the limit for indexing the array
        // below.
        ASSERT_LE(areas.count, platform::changed_areas::most);
        const platform::screen_area bounds = areas.bounds();
        for (int y = 0; y < 600; ++y) {
            // A row as it was needs no look at its pixels.
            const auto row = static_cast<std::size_t>(y * 800);
            if (std::memcmp(before.data() + row, screen().pixels.data() + row, 800) == 0) continue;
            for (int x = 0; x < 800; ++x) {
                // Only the net change of a run matters: a pixel that was overwritten and then put
                // back needs no area.
                if (before[static_cast<std::size_t>(y * 800 + x)] ==
                    screen().pixels[static_cast<std::size_t>(y * 800 + x)])
                    continue;
                bool inside = false;
                for (int a = 0; a < areas.count; ++a) {
                    const auto& r = areas.area[static_cast<std::size_t>(a)];
                    // Area edges are inclusive on all four sides. Lying in any one area is enough.
                    inside = inside || (r.top <= y && y <= r.bottom && r.left <= x && x <= r.right);
                }
                ASSERT_TRUE(inside)
                    << "operations to " << i << ", pixel (" << x << ", " << y << ")";
                // The single box around all areas must hold the pixel too, for a caller that uses
                // bounds() instead of the separate areas.
                ASSERT_TRUE(bounds.top <= y && y <= bounds.bottom && bounds.left <= x &&
                            x <= bounds.right);
            }
        }
    }
    closegraph();
}

// Areas apart stay apart, up to four; areas that meet or overlap become one, and a fifth one
// apart joins the one it makes grow least.
TEST(ChangedArea, AreasThatMeetBecomeOneAndAtMostFourStayApart) {
    using platform::screen_area;
    // Edges are inclusive, so areas ending at column 20 and starting at 21 touch and merge, while
    // a start at 22 leaves a free column and keeps them apart. In the case with five, joining the
    // last to the first area grows it from 100 to 220 pixels; joining it to the second would make
    // 110 x 22 = 2420.
    const struct {
        std::vector<screen_area> marked;
        std::vector<screen_area> taken; // in any order
    } cases[] = {
        {{{10, 10, 20, 20}}, {{10, 10, 20, 20}}},
        {{{10, 10, 20, 20}, {21, 10, 30, 20}}, {{10, 10, 30, 20}}}, // touching
        {{{10, 10, 20, 20}, {22, 10, 30, 20}}, {{10, 10, 20, 20}, {22, 10, 30, 20}}},
        {{{10, 10, 20, 20}, {15, 15, 40, 40}}, {{10, 10, 40, 40}}}, // overlapping
        {{{0, 0, 5, 5}, {100, 0, 105, 5}, {50, 0, 100, 5}}, {{0, 0, 5, 5}, {50, 0, 105, 5}}},
        // Two apart, then one that meets both: all three one.
        {{{0, 0, 5, 5}, {20, 0, 25, 5}, {4, 2, 21, 3}}, {{0, 0, 25, 5}}},
        {{{0, 0, 9, 9}, {100, 0, 109, 9}, {200, 0, 209, 9}, {300, 0, 309, 9}, {0, 12, 9, 21}},
         {{0, 0, 9, 21}, {100, 0, 109, 9}, {200, 0, 209, 9}, {300, 0, 309, 9}}},
        // Off the screen: clamped; wholly off: nothing.
        {{{-5, -5, 3, 3}, {900, 0, 950, 10}}, {{0, 0, 3, 3}}},
    };
    for (const auto& c : cases) {
        // The list is shared by the whole program, so whatever an earlier test or case left in it
        // is dropped first.
        platform::take_dirty_areas();
        for (const auto& a : c.marked)
            platform::mark_changed_area(a.left, a.top, a.right, a.bottom);
        const platform::changed_areas got = platform::take_dirty_areas();
        // Equal counts, together with finding each expected area below, mean the two sets are the
        // same, as the expected areas within a case all differ. This leaves the order free.
        ASSERT_EQ(got.count, static_cast<int>(c.taken.size())) << "after " << c.marked.size();
        for (const auto& want : c.taken) {
            bool found = false;
            for (int i = 0; i < got.count; ++i) {
                const auto& g = got.area[static_cast<std::size_t>(i)];
                found = found || (g.left == want.left && g.top == want.top &&
                                  g.right == want.right && g.bottom == want.bottom);
            }
            EXPECT_TRUE(found) << "no area " << want.left << "," << want.top << "-" << want.right
                               << "," << want.bottom;
        }
        // Taking the areas must also empty the list, or the next frame would present them again.
        EXPECT_EQ(platform::take_dirty_areas().count, 0);
    }
}

} // namespace
