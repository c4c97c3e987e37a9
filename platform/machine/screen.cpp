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

namespace {

screen_area joined(const screen_area& a, const screen_area& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

long long pixels_of(const screen_area& a) {
    return static_cast<long long>(a.right - a.left + 1) * (a.bottom - a.top + 1);
}

// Whether a and b overlap or touch.
bool meet(const screen_area& a, const screen_area& b) {
    return a.left <= b.right + 1 && b.left <= a.right + 1 && a.top <= b.bottom + 1 &&
           b.top <= a.bottom + 1;
}

// Every area of d that a meets, directly or through another it has taken in, leaves d and
// becomes part of a.
void take_in_meeting(changed_areas& d, screen_area& a) {
    for (int i = 0; i < d.count;) {
        auto& other = d.area[static_cast<std::size_t>(i)];
        if (!meet(a, other)) {
            ++i;
            continue;
        }
        a = joined(a, other);
        other = d.area[static_cast<std::size_t>(--d.count)];
        i = 0;
    }
}

} // namespace

screen_area changed_areas::bounds() const {
    if (count == 0) return {screen_width, screen_height, -1, -1};
    screen_area b = area[0];
    for (int i = 1; i < count; ++i) b = joined(b, area[static_cast<std::size_t>(i)]);
    return b;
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
    screen_area a{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
                  static_cast<int>(y1)};
    changed_areas& d = s.dirty;
    take_in_meeting(d, a);
    if (d.count == changed_areas::most) {
        // One too many: the one that grows least by taking it in takes it.
        int best = 0;
        long long least = -1;
        for (int i = 0; i < d.count; ++i) {
            const auto& other = d.area[static_cast<std::size_t>(i)];
            const long long grows = pixels_of(joined(a, other)) - pixels_of(other);
            if (least < 0 || grows < least) {
                least = grows;
                best = i;
            }
        }
        a = joined(a, d.area[static_cast<std::size_t>(best)]);
        d.area[static_cast<std::size_t>(best)] = d.area[static_cast<std::size_t>(--d.count)];
        take_in_meeting(d, a);
    }
    d.area[static_cast<std::size_t>(d.count++)] = a;
}

changed_areas take_dirty_areas() {
    changed_areas taken = screen().dirty;
    screen().dirty.count = 0;
    return taken;
}

screen_area take_dirty_area() {
    return take_dirty_areas().bounds();
}

row_band take_dirty_rows() {
    return take_dirty_area().rows();
}

} // namespace platform
