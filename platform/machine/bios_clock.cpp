/*
 * Turns the host's wall clock into microseconds since local midnight, and lets a day clock count
 * onward from one reading.
 */
#include "platform/machine/bios_clock.h"

#include <algorithm>
#include <ctime>

namespace platform {

std::uint64_t local_time_of_day_us() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    // At 23:59:60 the cap gives 86,399 s, where 86,400 would wrap to tick 0.
    const std::uint64_t seconds = static_cast<std::uint64_t>(local.tm_hour) * 3600 +
                                  static_cast<std::uint64_t>(local.tm_min) * 60 +
                                  static_cast<std::uint64_t>(std::min(local.tm_sec, 59));
    return seconds * 1'000'000 + static_cast<std::uint64_t>(ts.tv_nsec / 1000);
}

std::uint32_t day_clock::ticks() {
    if (!started) {
        start_of_day = source.time_of_day_us();
        start_steady = source.steady_us();
        started = true;
    }
    return ticks_after(start_of_day, source.steady_us() - start_steady);
}

void day_clock::set_source(time_source s) {
    source = s;
    // Steady counts of two sources may start anywhere, so both times are read again.
    started = false;
}

} // namespace platform
