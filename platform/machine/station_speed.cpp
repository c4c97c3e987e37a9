/*
 * Steps a speed factor through a table, and turns steady time or counted passes into ticks of the
 * day. The clock runs on steady time from two anchors until pass() switches it to counting;
 * outside_passes() carries the tick reached back into the anchors. Queries and passes start it
 * when needed.
 */
#include "platform/machine/station_speed.h"

#include <algorithm>

namespace platform {

void station_speed::faster() {
    if (step + 1 < factors.size()) ++step;
}

void station_speed::slower() {
    if (step > 0) --step;
}

// Relies on ascending factors: the walk stops before the first one above wanted.
void station_speed::set_factor(int wanted) {
    step = 0;
    while (step + 1 < factors.size() && factors[step + 1] <= wanted) ++step;
}

std::string station_speed::word() const {
    if (held) return "paused";
    if (factor() == 1) return "";
    return "\u00d7" + std::to_string(factor());
}

void station_clock::start() {
    if (started) return;
    anchor_day_us = source.time_of_day_us() % us_per_day;
    anchor_steady_us = source.steady_us();
    started = true;
    in_passes = false;
}

std::uint64_t station_clock::steady_elapsed_us() const {
    if (paused) return 0; // anchored when the pause began
    return (source.steady_us() - anchor_steady_us) * static_cast<std::uint64_t>(factor);
}

void station_clock::anchor() {
    // Must come first, as steady_elapsed_us() still measures from the old steady anchor.
    anchor_day_us = (anchor_day_us + steady_elapsed_us() % us_per_day) % us_per_day;
    anchor_steady_us = source.steady_us();
}

std::uint32_t station_clock::ticks() {
    start();
    if (!in_passes) return ticks_after(anchor_day_us, steady_elapsed_us());
    std::uint64_t t = first_tick + passes * tick_numerator / (tick_denominator / 1'000'000 * rate);
    return static_cast<std::uint32_t>(t % ticks_a_day);
}

void station_clock::pass() {
    start();
    if (!in_passes) {
        std::uint32_t now = ticks();
        // Rounds up to a multiple of mark: with mark 5, 12 gives 15 and 15 stays.
        std::uint32_t next_mark = (now + mark - 1) / mark * mark;
        first_tick = next_mark < ticks_a_day ? next_mark : 0; // or midnight
        passes = 0;
        in_passes = true;
    }
    ++passes;
}

void station_clock::outside_passes() {
    if (!in_passes) return;
    std::uint64_t tick = ticks();
    // The first microsecond of that tick, so that the clock goes on from it, never back.
    anchor_day_us = (tick * tick_denominator + tick_numerator - 1) / tick_numerator;
    anchor_steady_us = source.steady_us();
    in_passes = false;
}

void station_clock::set_speed(int f) {
    if (started && !in_passes) anchor();
    factor = std::max(f, 1);
}

void station_clock::set_paused(bool p) {
    if (p == paused) return;
    // Anchors before the flag changes: once paused, elapsed time reads as 0 and would be lost.
    if (started && !in_passes) anchor();
    paused = p;
}

void station_clock::set_source(time_source s) {
    source = s;
    // Makes the next start() take fresh anchors from the new source.
    started = false;
}

} // namespace platform
