// The BIOS timer count from a time of day, for every back end.
#pragma once

#include <cstdint>

namespace platform {

// Timer ticks since midnight for a moment given in microseconds since midnight. The timer runs
// at 1,193,182 / 65,536 ticks a second, a little more than a day's 1,573,040 ticks, so the
// count would pass 1,573,039 some 0.15 s before midnight; it is held there until midnight
// brings it back to 0, so that it never runs backwards within the day.
// tick_numerator ticks every tick_denominator microseconds.
inline constexpr std::uint64_t tick_numerator = 1'193'182;
inline constexpr std::uint64_t tick_denominator = 65'536ULL * 1'000'000ULL;
inline constexpr std::uint64_t last_tick_of_day = 1'573'039;
inline constexpr std::uint64_t us_per_day = 86'400'000'000ULL;

constexpr std::uint32_t ticks_at(std::uint64_t us_since_midnight) {
    std::uint64_t t = us_since_midnight * tick_numerator / tick_denominator;
    return static_cast<std::uint32_t>(t < last_tick_of_day ? t : last_tick_of_day);
}

// The same count carried on from one moment to the next, for a clock that moves forward by
// steps and is read at each: a division only when a step passes a tick, none at most steps.
class tick_counter {
  public:
    constexpr void set(std::uint64_t us_since_midnight) {
        us_ = us_since_midnight % us_per_day;
        const std::uint64_t n = us_ * tick_numerator;
        whole_ = n / tick_denominator;
        part_ = n % tick_denominator;
    }
    constexpr void advance(std::uint64_t us) {
        us_ += us;
        if (us_ >= us_per_day) return set(us_);
        part_ += us * tick_numerator;
        if (part_ >= tick_denominator) {
            whole_ += part_ / tick_denominator;
            part_ %= tick_denominator;
        }
    }
    constexpr std::uint32_t ticks() const {
        return static_cast<std::uint32_t>(whole_ < last_tick_of_day ? whole_ : last_tick_of_day);
    }

  private:
    std::uint64_t us_ = 0;    // since midnight
    std::uint64_t whole_ = 0; // us_ * tick_numerator / tick_denominator
    std::uint64_t part_ = 0;  // and its remainder
};

// The count a clock shows elapsed_us after it read start_us since midnight: the time of day is
// read once and carried on by a steady count, so that a step of the host's clock (daylight
// saving, a correction) changes nothing; midnight comes after a day of running, and the count
// goes back to 0 there.
constexpr std::uint32_t ticks_after(std::uint64_t start_us, std::uint64_t elapsed_us) {
    return ticks_at((start_us % us_per_day + elapsed_us % us_per_day) % us_per_day);
}

// The host's local time of day, in microseconds since midnight (a leap second counts as the
// 59th). Live back ends read it once and carry it on with a steady clock (day_clock).
std::uint64_t local_time_of_day_us();

// Where a day clock takes the time of day (once, at its first reading) and the steady count
// that carries it on, both in microseconds.
struct time_source {
    std::uint64_t (*time_of_day_us)(); // since local midnight
    std::uint64_t (*steady_us)();      // from any fixed point
};

// The clock of a live back end: the time of day read at the first reading and carried on by
// the steady count (ticks_after).
class day_clock {
  public:
    explicit day_clock(time_source source) : source(source) {}
    std::uint32_t ticks();
    // Takes the time from source from now on, starting afresh at the next reading.
    void set_source(time_source source);

  private:
    time_source source;
    bool started = false;
    std::uint64_t start_of_day = 0;
    std::uint64_t start_steady = 0;
};

} // namespace platform
