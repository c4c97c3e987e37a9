// The pace of the simulation passes on a live back end: each pass rests until its time comes,
// one pass period after the last. A pass that comes late rests not at all and carries on from
// now rather than catching up in a burst, so that a slow moment never speeds the station up.
#pragma once

#include <optional>

namespace platform {

// Time: a moment of the back end's steady clock; Period: the time between two passes.
template <class Time, class Period>
class pass_pacer {
  public:
    explicit pass_pacer(Period period) : period(period) {}

    // The first pass is due now.
    void start(Time now) { next = now; }

    // For the pass at now: when it is to rest until, or none when it is late. Either way the
    // next pass is then one period on.
    std::optional<Time> pass(Time now) {
        if (now < next) {
            Time until = next;
            next += period;
            return until;
        }
        next = now + period;
        return std::nullopt;
    }

  private:
    Period period;
    Time next{};
};

} // namespace platform
