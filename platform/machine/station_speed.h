// How fast a live back end runs the station, and whether it holds it: the machine's own keys
// (the window's Pause/F9 and F10/Shift+F10, the page's buttons) set it; the station never sees
// them. The station's clock then runs with its passes (station_clock), so that a run at ×8 is
// the same run as at ×1, pass for pass, only sooner.
#pragma once

#include "platform/machine/bios_clock.h"

#include <array>
#include <cstdint>
#include <string>

namespace platform {

class station_speed {
  public:
    static constexpr std::array<int, 5> factors{1, 2, 4, 8, 16};

    int factor() const { return factors[step]; }
    bool paused() const { return held; }
    void toggle_pause() { held = !held; }
    // One step up or down the factors; at either end it stays.
    void faster();
    void slower();
    // Sets the factor to the nearest step at or below it (the page's speed choice).
    void set_factor(int wanted);
    // What the title and the status line show: "paused", "×8", or nothing at ×1.
    std::string word() const;

  private:
    std::size_t step = 0;
    bool held = false;
};

// The BIOS clock of a live back end. Outside the simulation's passes (on the dialogs, at
// service points) it is the time of day read once and carried on by the steady clock, times the
// speed (as day_clock, so that a step of the host's clock changes nothing). While passes go
// on, it moves by one pass period a pass and by nothing else: the passes are the station's
// time, whatever the speed or the machine's load. The first pass after other service points
// starts at the next mark of 91 ticks (five of the station's seconds, where the ticks and its
// seconds line up), so that every run of passes sees the same clock from its start: two runs
// with the same seed and input keep the same record. While paused the clock stands.
class station_clock {
  public:
    station_clock(time_source source, int pass_rate) : source(source), rate(pass_rate) {}

    std::uint32_t ticks();
    // One pass of the simulation.
    void pass();
    // A service point outside the passes: from here the steady clock carries the time on.
    void outside_passes();
    void set_speed(int factor);
    void set_paused(bool paused);
    // Takes the time from source from now on, starting afresh at the next reading.
    void set_source(time_source s);

    static constexpr std::uint32_t ticks_a_day = 1'573'040;
    static constexpr std::uint32_t mark = 91;

  private:
    time_source source;
    std::uint64_t rate;
    bool started = false;
    bool in_passes = false;
    int factor = 1;
    bool paused = false;
    // Outside passes: the time of day at the anchor, and the steady clock's reading then.
    std::uint64_t anchor_day_us = 0;
    std::uint64_t anchor_steady_us = 0;
    // While passes go on: the tick they started at, and how many there have been.
    std::uint32_t first_tick = 0;
    std::uint64_t passes = 0;

    void start();
    std::uint64_t steady_elapsed_us() const;
    // Carries the time of day on to now and anchors there.
    void anchor();
};

} // namespace platform
