// The drawn arrow and the pointer: inversion of the colour indices under the arrow, the
// pointer held within the screen, the arrow cut at the screen's edges, and hide and show
// that do not nest.
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using fixture::play;

// The arrow's pixels relative to its tip.
bool in_arrow(int dx, int dy) {
    if (dx < 0 || dy < 0 || dx > 9 || dy > 9) return false;
    return _arrow[dy * 10 + dx] != 0;
}

// Every pixel of the area is `base`, inverted where the arrow with its tip at (tx, ty) lies.
void expect_arrow_at(int tx, int ty, int x1, int y1, int x2, int y2, int base) {
    for (int y = y1; y <= y2; y++) {
        for (int x = x1; x <= x2; x++) {
            int want = in_arrow(x - tx, y - ty) ? 255 - base : base;
            ASSERT_EQ(headless::pixel(x, y), want) << x << "," << y;
        }
    }
}

void move_to(int x, int y) {
    headless::move(x, y);
    play();
}

class Mouse : public ::testing::Test {
  protected:
    void SetUp() override { fixture::start_with_mouse(); }
};

TEST(MouseMask, HasSixtyCursorPixels) {
    int n = 0;
    for (unsigned char c : _arrow) n += c != 0 ? 1 : 0;
    EXPECT_EQ(n, 60);
}

TEST_F(Mouse, StartsShownAtTheTopLeftCorner) {
    EXPECT_EQ(_x, 0);
    EXPECT_EQ(_y, 0);
    EXPECT_EQ(_b, 0);
    EXPECT_EQ(_showMouseStatus, 1);
    EXPECT_EQ(_cursor, _arrow);
    expect_arrow_at(0, 0, 0, 0, 20, 20, 0);
    ShowMouse(); // already shown: nothing drawn
    expect_arrow_at(0, 0, 0, 0, 20, 20, 0);
}

TEST_F(Mouse, ArrowInvertsAndRestoresTheColourIndices) {
    HideMouse();
    setfillstyle(SOLID_FILL, 15);
    bar(100, 100, 120, 120);
    auto before = fixture::region(90, 90, 130, 130);
    ShowMouse();
    move_to(100, 100);
    EXPECT_EQ(headless::pixel(100, 100), 240);
    expect_arrow_at(100, 100, 100, 100, 120, 120, 15);
    move_to(95, 100);
    EXPECT_EQ(headless::pixel(95, 100), 255) << "black beside the white square";
    EXPECT_EQ(headless::pixel(100, 100), 240);
    move_to(300, 200);
    EXPECT_EQ(fixture::region(90, 90, 130, 130), before);
}

TEST_F(Mouse, PointerIsHeldWithinTheScreen) {
    struct step {
        int to_x, to_y, want_x, want_y;
    };
    // Motion counts that would leave the screen stop at its edge.
    const step steps[] = {{3, 10, 3, 10},       {-2, 10, 0, 10},     {790, 10, 790, 10},
                          {840, 10, 799, 10},   {400, 3, 400, 3},    {400, -2, 400, 0},
                          {400, 590, 400, 590}, {400, 640, 400, 599}};
    for (const step& s : steps) {
        move_to(s.to_x, s.to_y);
        EXPECT_EQ(_x, s.want_x) << "to " << s.to_x << "," << s.to_y;
        EXPECT_EQ(_y, s.want_y) << "to " << s.to_x << "," << s.to_y;
    }
}

TEST_F(Mouse, ArrowAtTheCornerIsDrawnInPart) {
    move_to(795, 595);
    expect_arrow_at(795, 595, 780, 580, 799, 599, 0);
    // Nothing wraps round to the other edges.
    EXPECT_EQ(fixture::count_colour(0, 0, 20, 20, 255), 0);
    EXPECT_EQ(fixture::count_colour(0, 580, 20, 599, 255), 0);
    EXPECT_EQ(fixture::count_colour(780, 0, 799, 20, 255), 0);
    PutMousePixel(800, 10);
    PutMousePixel(10, 600);
    PutMousePixel(0xFFFF, 0xFFFF);
    EXPECT_EQ(fixture::count_colour(0, 0, 799, 599, 255), 25);
}

TEST_F(Mouse, HideAndShowDoNotNest) {
    move_to(200, 200);
    HideMouse();
    EXPECT_EQ(_showMouseStatus, 0);
    expect_arrow_at(-100, -100, 190, 190, 215, 215, 0);
    HideMouse(); // a second erase would draw the arrow again
    expect_arrow_at(-100, -100, 190, 190, 215, 215, 0);
    ShowMouse();
    ShowMouse();
    EXPECT_EQ(_showMouseStatus, 1);
    expect_arrow_at(200, 200, 190, 190, 215, 215, 0);
    HideMouse();
    expect_arrow_at(-100, -100, 190, 190, 215, 215, 0);
}

TEST_F(Mouse, HiddenArrowStaysOffWhileThePointerMoves) {
    HideMouse();
    move_to(300, 300);
    move_to(320, 310);
    EXPECT_EQ(fixture::count_colour(0, 0, 799, 599, 255), 0);
    EXPECT_EQ(_x, 320);
    ShowMouse();
    expect_arrow_at(320, 310, 310, 300, 335, 325, 0);
}

TEST_F(Mouse, ButtonStateFollowsTheEvents) {
    move_to(100, 100);
    headless::press(headless::left);
    play();
    EXPECT_EQ(_b, 1);
    headless::press(headless::right);
    play();
    EXPECT_EQ(_b, 3);
    headless::release(headless::left);
    headless::release(headless::right);
    play();
    EXPECT_EQ(_b, 0);
    // A middle-button change alone is no event; the next movement brings it.
    headless::press(headless::middle);
    play();
    EXPECT_EQ(_b, 0);
    move_to(101, 100);
    EXPECT_EQ(_b, 4);
    headless::release(headless::middle);
    play();
    EXPECT_EQ(_b, 4);
    move_to(102, 100);
    EXPECT_EQ(_b, 0);
}

TEST_F(Mouse, GuardsDropNestedRuns) {
    move_to(100, 100);
    inMouseHandler = 1;
    move_to(150, 120);
    EXPECT_EQ(_x, 100) << "the event is dropped while the handler runs";
    inMouseHandler = 0;
    move_to(151, 120);
    EXPECT_EQ(_x, 151) << "the motion kept in the counters is taken up";
    EXPECT_EQ(_y, 120);
    expect_arrow_at(151, 120, 90, 90, 170, 140, 0);

    inDrawCursor = 1;
    HideMouse();
    inDrawCursor = 0;
    EXPECT_EQ(_showMouseStatus, 0);
    expect_arrow_at(151, 120, 90, 90, 170, 140, 0); // the erase was dropped
}

TEST(MouseDriver, CheckAnswersWhetherADriverIsInstalled) {
    fixture::start_machine(true);
    EXPECT_EQ(CheckMouse(), 1);
    EXPECT_GE(ResetMouse(), 2);
    fixture::start_machine(false);
    EXPECT_EQ(CheckMouse(), 0);
}

TEST(MouseDriver, NoDriverSaysSoWaitsForAKeyAndEndsWithStatusOne) {
    fixture::start_machine(false);
    headless::key('q');
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        InitMouse();
    } catch (const headless::exit_called& e) {
        status = e.status;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "Mouse driver not installed.  Exiting\n");
    EXPECT_TRUE(headless::script_done()) << "the key was read";
}

} // namespace
