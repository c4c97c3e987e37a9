/*
 * Places the picture in the window and converts points both ways between the two. The rectangle
 * from picture_rect serves as the viewport of window_to_screen and screen_to_window, which agree
 * only when given the same one.
 */
#include "platform/window/window_geometry.h"

#include "platform/machine/screen.h"

#include <algorithm>
#include <cstdint>

namespace platform {

int whole_scale(int desktop_w, int desktop_h) {
    return std::max(1, std::min(desktop_w / screen_width, desktop_h / screen_height));
}

rect letterbox(int window_w, int window_h) {
    window_w = std::max(window_w, 1);
    window_h = std::max(window_h, 1);
    // Compare window_w / window_h with 4 / 3 in integers.
    if (std::int64_t{window_w} * screen_height > std::int64_t{window_h} * screen_width) {
        int w = static_cast<int>(std::int64_t{window_h} * screen_width / screen_height);
        return {(window_w - w) / 2, 0, w, window_h};
    }
    // Rounds down, so a 1 x 1 window gives height 600 / 800 = 0; the point conversions allow for
    // such an empty side.
    int h = static_cast<int>(std::int64_t{window_w} * screen_height / screen_width);
    return {0, (window_h - h) / 2, window_w, h};
}

namespace {
int to_screen(int w, int origin, int size, int screen_size) {
    std::int64_t offset = std::int64_t{w} - origin;
    // Left of or above the picture holds at 0; an empty side must not reach the division.
    if (offset < 0 || size <= 0) return 0;
    return static_cast<int>(std::min<std::int64_t>(offset * screen_size / size, screen_size - 1));
}
} // namespace

point window_to_screen(int wx, int wy, rect viewport) {
    return {to_screen(wx, viewport.x, viewport.w, screen_width),
            to_screen(wy, viewport.y, viewport.h, screen_height)};
}

namespace {
int to_window(int s, int origin, int size, int screen_size) {
    s = std::clamp(s, 0, screen_size - 1);
    // One less than where the next screen pixel starts: at size 1600, s = 0 gives (1 * 1600 - 1) /
    // 800 = 1, and to_screen takes 1 back to 0.
    return origin + static_cast<int>((std::int64_t{s + 1} * std::max(size, 1) - 1) / screen_size);
}
} // namespace

point screen_to_window(int sx, int sy, rect viewport) {
    return {to_window(sx, viewport.x, viewport.w, screen_width),
            to_window(sy, viewport.y, viewport.h, screen_height)};
}

scale_mode scale_setting() {
    return current_settings().scale;
}

rect picture_rect(scale_mode mode, int window_w, int window_h) {
    if (mode == scale_mode::integer) {
        // 1700 x 1300 gives k = 2 and margins of 50; a window under 800 x 600 gives 0 and falls
        // through to letterbox.
        int k = std::min(window_w / screen_width, window_h / screen_height);
        if (k >= 1)
            return {(window_w - k * screen_width) / 2, (window_h - k * screen_height) / 2,
                    k * screen_width, k * screen_height};
    }
    return letterbox(window_w, window_h);
}

} // namespace platform
