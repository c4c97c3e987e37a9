/*
 * Paints windows and buttons straight onto the graphics screen and polls the pointer state for
 * clicks. A button's drawing call also stores its position, which later click tests and redraws
 * use, so it must come first. A click test answers 0 at once unless the left button is down on the
 * widget; otherwise it blocks until that state ends.
 */
#include "kz_gui.h"

#include "mouseh.h"
#include "platform/machine/graphics.h"
#include "platform/machine/pc.h"

namespace {

// Font numbers above 10 give the 8 x 8 font at size 1, whatever size is asked.
constexpr int widget_font = 14;

// A button's edges: top and left in one colour, then right and bottom in the other.
void edges(int x1, int y1, int x2, int y2, int top_left, int bottom_right) {
    setcolor(top_left);
    line(x1, y1, x2, y1);
    line(x1, y1, x1, y2);
    setcolor(bottom_right);
    line(x2, y1, x2, y2);
    line(x1, y2, x2, y2);
}

// Light above and left, dark below and right; the other way round while pressed.
void raised_edges(int x1, int y1, int x2, int y2) {
    edges(x1, y1, x2, y2, 15, 0);
}

void sunken_edges(int x1, int y1, int x2, int y2) {
    edges(x1, y1, x2, y2, 0, 15);
}

bool only_left_held() {
    // Compares the whole state, so left and right together (3) does not count.
    return _b == 1;
}

// Holding mouseclick back until this returns gives a polling screen one click per press, however
// long the button is down.
void wait_for_release() {
    while (only_left_held()) pc::service();
}

} // namespace

void windows::show(int x1, int y1, int x2, int y2, const char* title) {
    setfillstyle(SOLID_FILL, 3);
    floodfill(0, 0, 4);
    setlinestyle(SOLID_LINE, 1, 3);
    line(x1 + 1, y2 + 1, x2 + 1, y2 + 1);
    line(x2 + 1, y1 + 1, x2 + 1, y2 + 1);
    setlinestyle(SOLID_LINE, 1, 1);
    setfillstyle(SOLID_FILL, 7);
    bar(x1, y1, x2, y2);
    setfillstyle(SOLID_FILL, 1);
    bar(x1, y1, x2, y1 + 15);
    settextstyle(widget_font, HORIZ_DIR, 1);
    setcolor(15);
    outtextxy(x1 + 5, y1 + 5, title);
    line(x1, y1, x2, y1);
    line(x1, y1, x1, y2);
    setcolor(8);
}

void cmdbutton::show(int cx1, int cy1, int cx2, int cy2, const char* str) {
    setfillstyle(SOLID_FILL, 7);
    bar(cx1, cy1, cx2, cy2);
    raised_edges(cx1, cy1, cx2, cy2);
    x1 = cx1;
    y1 = cy1;
    x2 = cx2;
    y2 = cy2;
    label = str;
    // Corners 350, 500, 420, 520 give the centre 385, 510.
    tx = x1 + (x2 - x1) / 2;
    ty = y1 + (y2 - y1) / 2;
    setcolor(0);
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    settextstyle(widget_font, HORIZ_DIR, 2);
    outtextxy(tx, ty, label);
    settextjustify(LEFT_TEXT, TOP_TEXT);
}

int cmdbutton::mouseclick() {
    if (!only_left_held()) return 0;
    unsigned px = _x;
    unsigned py = _y;
    if (px < static_cast<unsigned>(x1) || px > static_cast<unsigned>(x2) ||
        py < static_cast<unsigned>(y1) || py > static_cast<unsigned>(y2)) {
        return 0;
    }
    // The arrow must be off during the redraw: it is removed by inverting its pixels again, which
    // would spoil any painted over meanwhile.
    HideMouse();
    sunken_edges(x1, y1, x2, y2);
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    settextstyle(widget_font, HORIZ_DIR, 2);
    // Repainting the caption in the face colour removes it; black one pixel right and down then
    // makes it look pushed in.
    setcolor(7);
    outtextxy(tx, ty, label);
    setcolor(0);
    outtextxy(tx + 1, ty + 1, label);
    ShowMouse();

    wait_for_release();

    HideMouse();
    raised_edges(x1, y1, x2, y2);
    setcolor(7);
    outtextxy(tx + 1, ty + 1, label);
    setcolor(0);
    outtextxy(tx, ty, label);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    ShowMouse();
    return 1;
}

void optionbutton::showbutton(int ox, int oy) {
    setcolor(8);
    circle(ox, oy, 4);
    setfillstyle(SOLID_FILL, 15);
    floodfill(ox, oy, 8);
    x = ox;
    y = oy;
}

void optionbutton::select() {
    setcolor(0);
    circle(x, y, 2);
    setfillstyle(SOLID_FILL, 0);
    floodfill(x, y, 0);
}

void optionbutton::unselect() {
    setfillstyle(SOLID_FILL, 15);
    // Bounded by the ring and not by the black dot, the fill runs over the dot and wipes it out.
    floodfill(x, y, 8);
}

int optionbutton::mouseclick() {
    if (!only_left_held()) return 0;
    unsigned px = _x;
    unsigned py = _y;
    if (!(static_cast<unsigned>(x - 5) < px && px < static_cast<unsigned>(x + 5))) return 0;
    if (!(static_cast<unsigned>(y - 5) < py && py < static_cast<unsigned>(y + 5))) return 0;
    wait_for_release();
    return 1;
}
