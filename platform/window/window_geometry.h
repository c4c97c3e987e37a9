// Where the 800 x 600 screen sits in a window of any size, and which screen pixel lies under
// a point of the window. Pure functions, so that the pointer mapping is tested without a
// display.
#pragma once

#include "platform/machine/settings.h"

namespace platform {

struct rect {
    int x, y, w, h;
};
struct point {
    int x, y;
};

// The largest whole factor by which the screen fits the desktop area (at least 1).
int whole_scale(int desktop_w, int desktop_h);

// The picture kept in proportion and centred in the window, with black bars on the sides or
// above and below.
rect letterbox(int window_w, int window_h);

// The screen pixel shown at window point (wx, wy), held on the screen when the point lies in
// a black bar. Window pixel wx shows screen column floor((wx - x) * 800 / w).
point window_to_screen(int wx, int wy, rect viewport);
// A window point that shows screen pixel (sx, sy), the way back of window_to_screen: the last
// window pixel of those that show it, or where several screen pixels share one window pixel,
// that pixel.
point screen_to_window(int sx, int sy, rect viewport);

// How the screen is scaled to the window: the settings' (FUELSIM_SCALE; see scale_mode).
scale_mode scale_setting();
// Where the picture lies in a window of that size for the mode.
rect picture_rect(scale_mode mode, int window_w, int window_h);

} // namespace platform
