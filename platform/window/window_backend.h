// What tests and benchmarks may see of the window back end.
#pragma once

#include "platform/machine/bios_clock.h"

#include <SDL.h>
#include <chrono>
#include <cstdint>

namespace platform {

class host;
host& window_host();

// The window while it is open, else null.
SDL_Window* window_handle();
// Frames presented since the window opened.
std::uint64_t frames_presented();
// Presents the screen now, whatever the display rate (for the benchmark).
void present_now();

// Where the window's clock takes its time (see time_source); setting it starts the clock
// afresh. A null function stands for the host's own clock.
void set_time_source(time_source source);

// True when the window shows its frames through SDL's framebuffer, not a GPU renderer.
bool presents_through_framebuffer();
// The window pixel (x, y) of the last frame as 0xRRGGBB.
std::uint32_t shown_pixel(int x, int y);
// When the last button change was taken from the window, and when the last frame was shown.
std::chrono::steady_clock::time_point last_button_taken();
std::chrono::steady_clock::time_point last_frame_shown();

} // namespace platform
