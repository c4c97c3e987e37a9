// Pixel-level helpers shared by the drawing and text code. Everything here clips to the
// screen; callers may pass any coordinates.
#pragma once

#include "platform/machine/screen.h"

#include <algorithm>
#include <cstdint>

namespace platform::raster {

inline bool on_screen(long long x, long long y) {
    return x >= 0 && y >= 0 && x < screen_width && y < screen_height;
}

inline std::uint8_t* row(int y) {
    return screen().pixels.data() + y * screen_width;
}

inline void plot(long long x, long long y, std::uint8_t color) {
    if (on_screen(x, y)) row(static_cast<int>(y))[x] = color;
}

// The colour the current fill style gives to row y. Patterns are aligned to the screen, so
// neighbouring fills join up seamlessly.
std::uint8_t fill_color_for_row(int y);

// Fills columns x1..x2 (inclusive, either order) of row y in the current fill style.
void fill_span(long long x1, long long x2, long long y);

// The steps i in 0..n of a line's walk along its major axis, from major0 by major_step (1 or
// -1) a step, whose major coordinate major0 + major_step * i lies within 0..limit; none when
// lo > hi.
struct step_range {
    long long lo, hi;
};
inline step_range steps_on_screen(long long major0, long long major_step, long long n,
                                  long long limit) {
    if (major_step > 0) return {std::max(0LL, -major0), std::min(n, limit - major0)};
    return {std::max(0LL, major0 - limit), std::min(n, major0)};
}

// A one-pixel line in the given colour; the pixels do not depend on how much of the line
// is on the screen.
void thin_line(long long x1, long long y1, long long x2, long long y2, std::uint8_t color);

// Marks the screen as changed, once per drawing operation: rows y0..y1, or every row.
inline void touched(int y0 = 0, int y1 = screen_height - 1) {
    mark_changed(y0, y1);
}
// The same for columns x0..x1 of rows y0..y1 only (either order; any values, clamped).
inline void touched(long long x0, long long y0, long long x1, long long y1) {
    mark_changed_area(x0, y0, x1, y1);
}

} // namespace platform::raster
