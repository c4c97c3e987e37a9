// How the window names itself: its icon, and its title with the program's lasting note or,
// for a while after a screenshot (F12), "saved NAME"; and the screenshots, each under a name of
// its own.
#pragma once

#include <SDL.h>
#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

class window_title {
  public:
    using clock_type = std::chrono::steady_clock;

    static constexpr const char* program_name = "Fuel Station Simulation";

    // The window, opened with program_name as its title, gets its icon.
    void open(SDL_Window* window);
    void close() { window = nullptr; }
    // Brings the title up to date with the notes.
    void update();
    // Saves the screen as a PNG picture in the current directory and says so in the title.
    void screenshot();
    // The station's pace ("paused", "×8"; empty at ×1), shown after the program's name.
    void set_pace(const std::string& word);
    // The note of the last screenshot ("saved NAME") while the title shows it, else empty.
    const std::string& screenshot_note() const { return saved_note; }
    // What the window shows on its own pixels where its title cannot be seen: the screenshot's
    // note while it shows, else "paused" for as long as the station is, else a new speed
    // ("x8", "x1") for a while after it was chosen, else the lasting note, if any.
    std::string window_note() const;
    // When the next of those notes leaves; the epoch when none is timed.
    clock_type::time_point note_ends() const;

  private:
    SDL_Window* window = nullptr;
    std::string title;
    std::string pace, titled_pace;
    std::uint64_t titled_notes = ~std::uint64_t{0}; // notes_generation() the title shows
    std::string saved_note;
    clock_type::time_point saved_until{};
    clock_type::time_point speed_until{}; // the new speed's note leaves then

    void set_x11_title();
};

} // namespace platform
