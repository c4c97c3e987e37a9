// What tests and benchmarks may see of the window back end.
#pragma once

#include <SDL.h>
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

} // namespace platform
