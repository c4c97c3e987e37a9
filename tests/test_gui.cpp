// Windows, push buttons and option buttons: what they draw, where they answer a press, and
// the drawing state they leave for the next operation.
#include "kz_gui.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using fixture::count_colour;
using fixture::play;

// Both corners are inclusive, as with the corners of the widgets themselves.
struct box {
    int x1, y1, x2, y2;
};

// The extent of the colour-0 pixels strictly inside a push button: its caption.
box caption_extent(const cmdbutton& b) {
    // The corners start the wrong way round, so the first colour-0 pixel found sets all four. With
    // no such pixel the box stays inverted, x1 at 9999 and x2 at -1.
    box e{9999, 9999, -1, -1};
    // The border must stay out of the scan: a raised button has colour 0 on its right and bottom
    // edges, a sunken one on its top and left, and either would stretch the extent to the frame.
    for (int y = b.y1 + 1; y < b.y2; y++) {
        for (int x = b.x1 + 1; x < b.x2; x++) {
            if (headless::pixel(x, y) != 0) continue;
            e.x1 = std::min(e.x1, x);
            e.y1 = std::min(e.y1, y);
            e.x2 = std::max(e.x2, x);
            e.y2 = std::max(e.y2, y);
        }
    }
    return e;
}

// Samples the middle of each edge, away from the corners where a light and a dark edge meet. For
// the button 160,550 to 260,570 the points are (210, 550), (160, 560), (260, 560) and (210, 570).
// The arrow must be hidden first, since the pixels are read from the screen.
void expect_raised(const cmdbutton& b) {
    EXPECT_EQ(headless::pixel((b.x1 + b.x2) / 2, b.y1), 15);
    EXPECT_EQ(headless::pixel(b.x1, (b.y1 + b.y2) / 2), 15);
    EXPECT_EQ(headless::pixel(b.x2, (b.y1 + b.y2) / 2), 0);
    EXPECT_EQ(headless::pixel((b.x1 + b.x2) / 2, b.y2), 0);
}

// The same four points as expect_raised() with 15 and 0 exchanged.
void expect_sunken(const cmdbutton& b) {
    EXPECT_EQ(headless::pixel((b.x1 + b.x2) / 2, b.y1), 0);
    EXPECT_EQ(headless::pixel(b.x1, (b.y1 + b.y2) / 2), 0);
    EXPECT_EQ(headless::pixel(b.x2, (b.y1 + b.y2) / 2), 15);
    EXPECT_EQ(headless::pixel((b.x1 + b.x2) / 2, b.y2), 15);
}

// Reads the settings back through the graphics library, so it checks what the next drawing call
// would use. Font, size 1 and horizontal direction are the same for every caller; only colour,
// fill and justification vary.
void expect_state(int colour, int fill_pattern, int fill_colour, int horiz, int vert) {
    EXPECT_EQ(getcolor(), colour);
    fillsettingstype f;
    getfillsettings(&f);
    EXPECT_EQ(f.pattern, fill_pattern);
    EXPECT_EQ(f.color, fill_colour);
    textsettingstype t;
    gettextsettings(&t);
    EXPECT_TRUE(t.font == DEFAULT_FONT || t.font > 10) << "the 8 x 8 font";
    EXPECT_EQ(t.charsize, 1);
    EXPECT_EQ(t.direction, HORIZ_DIR);
    EXPECT_EQ(t.horiz, horiz);
    EXPECT_EQ(t.vert, vert);
}

// Each test starts with the arrow hidden, so widgets are drawn and pixels read without it. A test
// that presses calls ShowMouse() first and HideMouse() again before it looks at the screen.
class Widgets : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture::start_with_mouse();
        HideMouse();
    }
    // Puts the pointer at (x, y) with the buttons of `held` down, the widgets still idle.
    static void hold(int x, int y, unsigned held) {
        // The move is queued ahead of the presses so that they happen at (x, y). play() then runs
        // the steps before the test calls mouseclick(), which finds the buttons already down.
        headless::move(x, y);
        if (held & headless::left) headless::press(headless::left);
        if (held & headless::right) headless::press(headless::right);
        play();
    }
    // Only queues the steps. They run at the service points inside mouseclick() while it waits for
    // the release, or in a later play() if it returned without waiting.
    static void release_all() {
        headless::release(headless::left);
        headless::release(headless::right);
        headless::move(5, 5);
    }
};

TEST_F(Widgets, ButtonCaptionIsCentredAndShiftsWhilePressed) {
    cmdbutton b;
    b.show(160, 550, 260, 570, "Next");
    // The caption centre is the middle of the button: (160 + 260) / 2 = 210 and (550 + 570) / 2 =
    // 560.
    EXPECT_EQ(b.tx, 210);
    EXPECT_EQ(b.ty, 560);
    expect_raised(b);
    box up = caption_extent(b);
    // Four 8 x 8 cells centred on (210, 560).
    EXPECT_TRUE(fixture::shows_text(194, 556, "Next", 0));

    ShowMouse();
    hold(210, 560, headless::left);
    box down{};
    // This step is queued before the release, so it runs while mouseclick() is waiting with the
    // button drawn sunken. That is the one moment at which the pressed look can be examined; the
    // extent is kept in `down` for comparison afterwards.
    headless::call([&] {
        HideMouse(); // the arrow lies over the caption
        down = caption_extent(b);
        // One pixel right of and below the raised position: 210 - 16 + 1 = 195 and 560 - 4 + 1 =
        // 557.
        EXPECT_TRUE(fixture::shows_text(195, 557, "Next", 0));
        expect_sunken(b);
        ShowMouse();
    });
    headless::release(headless::left);
    headless::move(5, 5);
    EXPECT_EQ(b.mouseclick(), 1);
    play();
    EXPECT_EQ(down.x1, up.x1 + 1);
    EXPECT_EQ(down.y1, up.y1 + 1);
    EXPECT_EQ(down.x2, up.x2 + 1);
    EXPECT_EQ(down.y2, up.y2 + 1);
    HideMouse();
    expect_raised(b);
    box again = caption_extent(b);
    EXPECT_EQ(again.x1, up.x1);
    EXPECT_EQ(again.y2, up.y2);
    // Compares the colour-0 pixels of the whole inner area with those in the extent of the raised
    // caption. A remnant of the pressed caption in column up.x2 + 1 or row up.y2 + 1 would make
    // the first count larger.
    EXPECT_EQ(count_colour(b.x1 + 1, b.y1 + 1, b.x2 - 1, b.y2 - 1, 0),
              count_colour(up.x1, up.y1, up.x2, up.y2, 0))
        << "the shifted caption is wiped";
}

// `held` is a mask of headless::left and headless::right, and `clicked` the expected result of
// mouseclick().
struct press_case {
    int x, y;
    unsigned held;
    int clicked;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// press_case. Without it a failure would print the raw bytes of the struct.
void PrintTo(const press_case& c, std::ostream* os) {
    *os << "(" << c.x << "," << c.y << ") buttons " << c.held;
}

class ButtonPress : public Widgets, public ::testing::WithParamInterface<press_case> {};

TEST_P(ButtonPress, CountsOnlyTheLeftButtonAloneOnTheButton) {
    const press_case& c = GetParam();
    cmdbutton b;
    b.show(160, 550, 260, 570, "Next");
    ShowMouse();
    hold(c.x, c.y, c.held);
    // The release must be queued before mouseclick(), which on a hit does not return until the
    // buttons change.
    release_all();
    EXPECT_EQ(b.mouseclick(), c.clicked);
    play();
}

// The edges belong to the button: all four corners count, and one pixel beyond an edge (159, 549,
// 261 or 571) does not. The last two cases are in the middle of the button, so there only the
// choice of mouse buttons decides.
INSTANTIATE_TEST_SUITE_P(
    Corners, ButtonPress,
    ::testing::Values(
        press_case{160, 550, headless::left, 1}, press_case{260, 570, headless::left, 1},
        press_case{260, 550, headless::left, 1}, press_case{160, 570, headless::left, 1},
        press_case{159, 550, headless::left, 0}, press_case{160, 549, headless::left, 0},
        press_case{261, 570, headless::left, 0}, press_case{260, 571, headless::left, 0},
        press_case{210, 560, headless::right, 0},
        press_case{210, 560, headless::left | headless::right, 0}));

TEST_F(Widgets, ButtonNotPressedChangesNothing) {
    cmdbutton b;
    b.show(160, 550, 260, 570, "Next");
    // show() leaves colour 0, so 33 would be lost if mouseclick() redrew the button.
    setcolor(33);
    auto before = fixture::region(150, 540, 270, 580);
    ShowMouse();
    hold(400, 300, headless::left);
    // No release is queued yet: a press elsewhere must be answered at once, with the mouse button
    // still down.
    EXPECT_EQ(b.mouseclick(), 0);
    HideMouse();
    EXPECT_EQ(fixture::region(150, 540, 270, 580), before);
    EXPECT_EQ(getcolor(), 33);
    release_all();
    play();
}

TEST_F(Widgets, RightButtonWhileLeftHeldEndsTheWaitWithAClick) {
    cmdbutton b;
    b.show(160, 550, 260, 570, "Next");
    ShowMouse();
    hold(200, 555, headless::left);
    // The pause lets mouseclick() enter its wait with only the left button down; the right press
    // then comes during that wait.
    headless::wait(0.2);
    headless::press(headless::right);
    headless::wait(0.2);
    EXPECT_EQ(b.mouseclick(), 1);
    EXPECT_EQ(_b, 3) << "the wait ended on the right press, the left still held";
    release_all();
    play();
}

TEST_F(Widgets, ReleaseFarAwayStillClicksAndRestoresTheRaisedLook) {
    cmdbutton b;
    b.show(160, 550, 260, 570, "Next");
    box up = caption_extent(b);
    ShowMouse();
    hold(170, 555, headless::left);
    // The press began on the button at (170, 555), and only that decides the click. The pointer is
    // far outside when the release comes.
    headless::move(700, 100);
    headless::wait(0.1);
    headless::release(headless::left);
    EXPECT_EQ(b.mouseclick(), 1);
    play();
    EXPECT_EQ(_x, 700);
    EXPECT_EQ(_showMouseStatus, 1) << "a reported click leaves the arrow shown";
    HideMouse();
    expect_raised(b);
    box after = caption_extent(b);
    EXPECT_EQ(after.x1, up.x1);
    EXPECT_EQ(after.y1, up.y1);
    EXPECT_EQ(after.x2, up.x2);
    EXPECT_EQ(after.y2, up.y2);
    // The same state as show() leaves, so a click does not change how the next operation draws.
    expect_state(0, SOLID_FILL, 7, LEFT_TEXT, TOP_TEXT);
}

struct option_case {
    int x, y;
    int clicked;
};

void PrintTo(const option_case& c, std::ostream* os) {
    *os << "(" << c.x << "," << c.y << ")";
}

class OptionPress : public Widgets, public ::testing::WithParamInterface<option_case> {};

TEST_P(OptionPress, AnswersWithinFourPixelsOfTheCentre) {
    const option_case& c = GetParam();
    optionbutton o;
    o.showbutton(200, 300);
    auto before = fixture::region(190, 290, 210, 310);
    ShowMouse();
    hold(c.x, c.y, headless::left);
    release_all();
    EXPECT_EQ(o.mouseclick(), c.clicked);
    play();
    HideMouse();
    EXPECT_EQ(fixture::region(190, 290, 210, 310), before) << "an option press draws nothing";
}

// The area is a square, not a circle. The corners (204, 296) and (196, 304) are about 5.7 pixels
// from the centre and count, while (205, 300), only 5 away, does not.
INSTANTIATE_TEST_SUITE_P(HitArea, OptionPress,
                         ::testing::Values(option_case{200, 300, 1}, option_case{204, 296, 1},
                                           option_case{196, 304, 1}, option_case{205, 300, 0},
                                           option_case{200, 295, 0}, option_case{195, 300, 0},
                                           option_case{200, 305, 0}));

TEST_F(Widgets, OptionButtonRingDotAndDrawingState) {
    optionbutton o;
    // A colour other than the 8 expected below, so that 8 can only come from showbutton().
    setcolor(1);
    o.showbutton(200, 300);
    EXPECT_EQ(o.x, 200);
    EXPECT_EQ(o.y, 300);
    EXPECT_EQ(headless::pixel(204, 300), 8);
    EXPECT_EQ(headless::pixel(200, 300), 15);
    EXPECT_EQ(headless::pixel(202, 301), 15);
    EXPECT_EQ(headless::pixel(210, 300), 0) << "outside the ring untouched";
    EXPECT_EQ(getcolor(), 8);
    fillsettingstype f;
    getfillsettings(&f);
    EXPECT_EQ(f.pattern, SOLID_FILL);
    EXPECT_EQ(f.color, 15);
    auto empty = fixture::region(194, 294, 206, 306);

    o.unselect();
    EXPECT_EQ(fixture::region(194, 294, 206, 306), empty) << "unselect on an empty button";

    // The dot reaches two pixels from the centre: (202, 300) turns black and (203, 300) keeps the
    // white inside of the ring.
    o.select();
    EXPECT_EQ(headless::pixel(200, 300), 0);
    EXPECT_EQ(headless::pixel(202, 300), 0);
    EXPECT_EQ(headless::pixel(203, 300), 15);
    EXPECT_EQ(getcolor(), 0);
    getfillsettings(&f);
    EXPECT_EQ(f.color, 0);

    o.unselect();
    EXPECT_EQ(fixture::region(194, 294, 206, 306), empty);
    getfillsettings(&f);
    EXPECT_EQ(f.color, 15);
    EXPECT_EQ(getcolor(), 0) << "unselect leaves the colour alone";
}

TEST_F(Widgets, WindowGeometryAndShadowInTheColourInForce) {
    windows w;
    // Right after the mode is set the colour is the highest index.
    fixture::enter_graphics();
    w.show(10, 10, 790, 590, "Welcome");
    EXPECT_EQ(headless::pixel(0, 0), 3);
    EXPECT_EQ(headless::pixel(799, 599), 3);
    EXPECT_EQ(headless::pixel(400, 300), 7);
    EXPECT_EQ(headless::pixel(789, 589), 7);
    EXPECT_EQ(headless::pixel(400, 11), 1);
    EXPECT_EQ(headless::pixel(400, 25), 1);
    EXPECT_EQ(headless::pixel(400, 26), 7);
    EXPECT_EQ(headless::pixel(400, 10), 15) << "light top edge";
    EXPECT_EQ(headless::pixel(10, 300), 15) << "light left edge";
    EXPECT_TRUE(fixture::shows_text(15, 15, "Welcome", 15));
    // The shadow lies just outside the window, from column 791 and row 591 on, in colour 255, the
    // one in force when show() was called.
    for (int y : {11, 300, 591}) EXPECT_EQ(headless::pixel(791, y), 255) << y;
    for (int x : {11, 400, 791}) EXPECT_EQ(headless::pixel(x, 591), 255) << x;
    EXPECT_EQ(headless::pixel(791, 10), 3) << "the shadow starts one row down";
    EXPECT_EQ(headless::pixel(10, 591), 3) << "and one column right";
    EXPECT_EQ(headless::pixel(793, 300), 3) << "three pixels wide at most";
    expect_state(8, SOLID_FILL, 1, LEFT_TEXT, TOP_TEXT);
    linesettingstype l;
    getlinesettings(&l);
    EXPECT_EQ(l.thickness, 1);

    // After a push button the shadow is black.
    cmdbutton b;
    // Drawing the button leaves colour 0, which the second show() takes for its shadow at column
    // 301 and row 201.
    b.show(20, 40, 60, 60, "x");
    w.show(100, 100, 300, 200, "Second");
    EXPECT_EQ(headless::pixel(301, 150), 0);
    EXPECT_EQ(headless::pixel(200, 201), 0);
    EXPECT_EQ(headless::pixel(40, 50), 3) << "the earlier window and button are wiped";
}

TEST_F(Widgets, ColourFourAreasSurviveTheBackgroundFlood) {
    setcolor(4);
    // A closed outline in colour 4 keeps the flood out, so the 9 inside survives. The single pixel
    // at (50, 550) shows that colour 4 itself is not painted over, though the flood passes all
    // round it.
    rectangle(600, 50, 700, 150);
    setfillstyle(SOLID_FILL, 9);
    bar(601, 51, 699, 149);
    putpixel(50, 550, 4);
    windows w;
    w.show(100, 100, 300, 200, "Options");
    EXPECT_EQ(headless::pixel(600, 50), 4);
    EXPECT_EQ(headless::pixel(650, 100), 9);
    EXPECT_EQ(headless::pixel(50, 550), 4);
    EXPECT_EQ(headless::pixel(500, 300), 3);
}

TEST_F(Widgets, ButtonDrawingState) {
    // Centred text is set beforehand, so the left and top justification expected below must come
    // from show().
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    cmdbutton b;
    b.show(160, 550, 260, 570, "Next");
    expect_state(0, SOLID_FILL, 7, LEFT_TEXT, TOP_TEXT);
    // Below the caption, whose cells cover rows 556 to 563.
    EXPECT_EQ(headless::pixel(200, 565), 7) << "the face";
}

} // namespace
