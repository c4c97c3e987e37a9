#include "platform/machine/screen.h"

#include <algorithm>

namespace platform {

// Constant-initialised, so that it is ready before any static constructor draws.
constinit screen_t the_screen;

namespace {

using palette_t = std::array<std::uint8_t, 768>;

void set_entry(palette_t& p, int index, int r, int g, int b) {
    p[index * 3 + 0] = static_cast<std::uint8_t>(r);
    p[index * 3 + 1] = static_cast<std::uint8_t>(g);
    p[index * 3 + 2] = static_cast<std::uint8_t>(b);
}

// One block of 24 hues walks round the colour wheel from blue through magenta, red, yellow,
// green and cyan back towards blue; each component takes one of five levels, from the block's
// darkest (level 0) to its brightest (level 4).
void set_hue_block(palette_t& p, int first, const int (&level)[5]) {
    static constexpr int steps[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
    };
    for (int i = 0; i < 24; ++i) {
        set_entry(p, first + i, level[steps[i][0]], level[steps[i][1]], level[steps[i][2]]);
    }
}

palette_t make_default_palette() {
    palette_t p{};
    // The sixteen colours of the EGA.
    static constexpr int ega[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    for (int i = 0; i < 16; ++i) set_entry(p, i, ega[i][0], ega[i][1], ega[i][2]);
    // Sixteen greys from black to white.
    static constexpr int grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) set_entry(p, 16 + i, grey[i], grey[i], grey[i]);
    // Nine blocks of hues: bright, medium and dark intensity, each in high, medium and low
    // saturation.
    static constexpr int levels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    for (int b = 0; b < 9; ++b) set_hue_block(p, 32 + 24 * b, levels[b]);
    // Entries 248..255 stay black.
    return p;
}

} // namespace

const std::array<std::uint8_t, 768>& default_palette() {
    static const palette_t palette = make_default_palette();
    return palette;
}

void reset_screen() {
    screen_t& s = screen();
    s.pixels.fill(0);
    s.palette = default_palette();
    s.state = draw_state{};
    mark_changed();
}

void mark_changed(int y0, int y1) {
    mark_changed_area(0, y0, screen_width - 1, y1);
}

void mark_changed_area(long long x0, long long y0, long long x1, long long y1) {
    screen_t& s = screen();
    if (y0 > y1) std::swap(y0, y1);
    if (x0 > x1) std::swap(x0, x1);
    y0 = std::max(y0, 0LL);
    y1 = std::min(y1, static_cast<long long>(screen_height - 1));
    x0 = std::max(x0, 0LL);
    x1 = std::min(x1, static_cast<long long>(screen_width - 1));
    ++s.generation;
    if (y0 > y1 || x0 > x1) return;
    if (s.dirty_top > s.dirty_bottom) {
        s.dirty_top = static_cast<int>(y0);
        s.dirty_bottom = static_cast<int>(y1);
        s.dirty_left = static_cast<int>(x0);
        s.dirty_right = static_cast<int>(x1);
    } else {
        s.dirty_top = std::min(s.dirty_top, static_cast<int>(y0));
        s.dirty_bottom = std::max(s.dirty_bottom, static_cast<int>(y1));
        s.dirty_left = std::min(s.dirty_left, static_cast<int>(x0));
        s.dirty_right = std::max(s.dirty_right, static_cast<int>(x1));
    }
}

screen_area take_dirty_area() {
    screen_t& s = screen();
    screen_area area{s.dirty_left, s.dirty_top, s.dirty_right, s.dirty_bottom};
    s.dirty_top = screen_height;
    s.dirty_bottom = -1;
    s.dirty_left = screen_width;
    s.dirty_right = -1;
    return area;
}

row_band take_dirty_rows() {
    return take_dirty_area().rows();
}

} // namespace platform
