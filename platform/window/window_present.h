// Putting the screen in the window: the window made at the desktop's scale, the choice between
// SDL's renderer and the window's own framebuffer, and presenting the changed area of the
// screen, scaled to the window's size, at most at the display rate, with the window's own
// note over them where the title cannot be seen.
#pragma once

#include "platform/machine/palette_frame.h"
#include "platform/window/window_geometry.h"
#include "platform/window/window_note.h"
#include "platform/window/window_scaler.h"

#include <SDL.h>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class window_presenter {
  public:
    using clock_type = std::chrono::steady_clock;

    // Opens the window, titled title, as large as the desktop takes it by a whole factor.
    SDL_Window* open(const char* title);
    void close();
    SDL_Window* window() const { return shown_in; }

    // Everything afresh at the next frame (a new size, a new window, full screen).
    void redraw_all() { redraw = true; }
    // The window lost its contents: show the last frame again.
    void show_again() { reshow = true; }
    // A click or a key came: its frame is shown at once, not at the display rate.
    void input_came() { input_since_present = true; }
    // Something to show at once, before the display rate's turn: a new size, lost contents,
    // a note that came or went.
    bool needs_redraw() const { return redraw || reshow || visible_note() != shown_note; }
    // A note for the window's own pixels (window_note.h) while its title cannot be seen, in
    // full screen or without a frame; empty for none. It shows from the next frame on.
    void set_note(const std::string& text) { wanted_note = text; }

    // True when a frame waits to be shown, and when the display rate lets the next one go.
    bool pending() const;
    clock_type::time_point next_frame_due() const;
    void present_if_due();
    // Converts and shows the area changed since the last frame (always: the whole window).
    void draw(bool always);

    // The screen pixel under window point (wx, wy).
    point to_screen(int wx, int wy) const;
    // A window point that shows screen pixel (sx, sy).
    point to_window(int sx, int sy) const;
    // Whether a point of the window is on the picture (not outside it or in a bar beside it).
    bool on_picture(int wx, int wy) const;

    std::uint64_t frames() const { return frame_count; }
    bool uses_framebuffer() const { return framebuffer; }
    std::uint32_t output_pixel(int x, int y) const;
    clock_type::time_point last_frame() const { return last_present; }

  private:
    SDL_Window* shown_in = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool framebuffer = false;
    bool redraw = true;
    bool reshow = false;
    bool input_since_present = false;
    scaler scale;
    scale_mode mode = scale_setting();
    std::uint32_t* out_pixels = nullptr; // the window's pixels (surface or own buffer)
    int out_pitch = 0;
    std::vector<std::uint32_t> own_pixels;
    palette_table lut{build_lut};
    std::uint64_t presented_generation = 0;
    std::uint64_t frame_count = 0;
    clock_type::time_point last_present{};
    std::string wanted_note, shown_note;
    note_layout note;

    void fit_frame(const SDL_Rect& desk, int scale_factor);
    void choose_presenter();
    bool fit_output();
    // The note as the window is now: none while its title shows.
    const std::string& visible_note() const;
};

} // namespace platform
