// The window's events as the PC's input: the pointer and buttons to the mouse driver, keys to
// the keyboard buffer, at most one button change per service point (input_delivery); and the
// window's own events: a new size, lost contents, Alt+Enter, F12, and every way it can close,
// including being destroyed from outside under X11; and the machine's keys for the station's
// pace: Pause and F9 hold the station and let it go on, F10 and Shift+F10 step its speed, during
// a run only (elsewhere they do nothing, and the input goes on). While the station is held, the
// pointer, the buttons and every other key are dropped; a hold still on when the run ends ends
// with it.
#pragma once

#include "platform/machine/input_delivery.h"
#include "platform/window/window_geometry.h"

#include <SDL.h>
#include <chrono>
#include <optional>
#include <utility>

namespace platform {

class station_speed;
class window_presenter;
class window_title;

class window_input {
  public:
    using clock_type = std::chrono::steady_clock;

    window_input(window_presenter& presenter, window_title& title, station_speed& speed)
        : presenter(presenter), title(title), speed(speed) {}

    // Once SDL has started: under X11, SDL is to pass on the window system's own events, so
    // that the window's destruction from outside is seen.
    static void listen_for_destruction();
    void open(SDL_Window* window);
    void close();
    // True once the window has been destroyed from outside.
    static bool window_gone();

    // Takes the waiting events as far as delivered lets them.
    void take_events(input_delivery& delivered);
    // Takes one event; what it gave the program.
    input_kind handle(const SDL_Event& e);

    clock_type::time_point last_button() const { return button_taken; }
    // True once after a machine's key changed the speed or the pause.
    bool take_speed_change() { return std::exchange(speed_changed, false); }
    // Whether the service points are the passes of a run (the pace keys act only then);
    // leaving the run lets a hold go.
    void set_in_run(bool passes);

  private:
    window_presenter& presenter;
    window_title& title;
    station_speed& speed;
    bool speed_changed = false;
    bool in_run = false;
    SDL_Window* window = nullptr;
    clock_type::time_point button_taken{};

    // Alt+Enter keeps the arrow over the screen pixel it was on: the host pointer is put on
    // the window point that shows that pixel once the window has its new size (SDL itself
    // puts it back on the same window point, elsewhere on the picture). Until the pointer
    // is seen there, a button or the pointer's leaving the window, each new size or place of
    // the window puts it there again (the window manager may take its time).
    std::optional<point> arrow_kept;
    point pointer_put{};
    void toggle_full_screen();
    void keep_arrow();

    bool key_down(const SDL_Keysym& k);
    // Whether the pointer reported at window point (x, y) is in fact outside the window.
    bool left_the_window(int x, int y) const;
};

} // namespace platform
