// The BIOS timer count from a time of day, for every back end.
#pragma once

#include <cstdint>

namespace platform {

// Timer ticks since midnight for a moment given in microseconds since midnight. The timer runs
// at 1,193,182 / 65,536 ticks a second, a little more than a day's 1,573,040 ticks, so the
// count would pass 1,573,039 some 0.15 s before midnight; it is held there until midnight
// brings it back to 0, so that it never runs backwards within the day.
constexpr std::uint32_t ticks_at(std::uint64_t us_since_midnight) {
    constexpr std::uint64_t last_tick = 1'573'039;
    std::uint64_t t = us_since_midnight * 1'193'182ULL / (65'536ULL * 1'000'000ULL);
    return static_cast<std::uint32_t>(t < last_tick ? t : last_tick);
}

// The count a clock shows elapsed_us after it read start_us since midnight: the time of day is
// read once and carried on by a steady count, so that a step of the host's clock (daylight
// saving, a correction) changes nothing; midnight comes after a day of running, and the count
// goes back to 0 there.
constexpr std::uint32_t ticks_after(std::uint64_t start_us, std::uint64_t elapsed_us) {
    constexpr std::uint64_t day_us = 86'400'000'000ULL;
    return ticks_at((start_us % day_us + elapsed_us % day_us) % day_us);
}

// The host's local time of day, in microseconds since midnight (a leap second counts as the
// 59th). Back ends read it once and carry it on with a steady clock (ticks_after).
std::uint64_t local_time_of_day_us();

} // namespace platform
