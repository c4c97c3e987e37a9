// What tests read off the headless machine's screen: the palette in force, the colour indices
// of an area, and whether an area shows a given text.
#pragma once

#include "platform/headless/headless_machine.h"
#include "platform/machine/graphics.h"
#include "platform/machine/screen.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

// 768 bytes, 6-bit red, green, blue.
inline const std::uint8_t* palette() {
    return platform::screen().palette.data();
}

inline std::vector<std::uint8_t> region(int x1, int y1, int x2, int y2) {
    std::vector<std::uint8_t> px;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++) px.push_back(headless::pixel(x, y));
    return px;
}

inline int count_colour(int x1, int y1, int x2, int y2, int colour) {
    int n = 0;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++) n += headless::pixel(x, y) == colour ? 1 : 0;
    return n;
}

// Whether the pixels of `colour` in the 8 x 8 cells from (x, y) on are exactly those of
// `text` drawn there in the 8 x 8 font, left and top justified. The screen and the drawing
// state are left as they were. `cells` widens the compared area past the text, so that a
// longer text there does not pass.
inline bool shows_text(int x, int y, const std::string& text, int colour, int cells = 0) {
    int w = 8 * static_cast<int>(cells > static_cast<int>(text.size()) ? cells : text.size());
    auto before = region(x, y, x + w - 1, y + 7);
    int old_colour = getcolor();
    fillsettingstype fill;
    getfillsettings(&fill);
    textsettingstype ts;
    gettextsettings(&ts);

    int background = colour == 0 ? 1 : 0;
    setfillstyle(SOLID_FILL, background);
    bar(x, y, x + w - 1, y + 7);
    setcolor(colour);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    outtextxy(x, y, text.c_str());
    auto expected = region(x, y, x + w - 1, y + 7);

    bool same = true;
    for (std::size_t i = 0; i < before.size(); i++) {
        if ((before[i] == colour) != (expected[i] == colour)) same = false;
    }
    std::size_t i = 0;
    for (int yy = y; yy <= y + 7; yy++)
        for (int xx = x; xx < x + w; xx++) putpixel(xx, yy, before[i++]);
    setcolor(old_colour);
    setfillstyle(fill.pattern, fill.color);
    settextstyle(ts.font, ts.direction, ts.charsize);
    settextjustify(ts.horiz, ts.vert);
    return same;
}

} // namespace fixture
