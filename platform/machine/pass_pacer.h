// The pace of the simulation passes on a live back end: each pass rests until its time comes,
// one pass period after the last. A pass that comes late rests not at all; one late by more
// than the slack carries on from now rather than catching up in a burst, so that a slow
// moment never speeds the station up. Within the slack it catches up: at high speeds a pass
// period is shorter than the host's rests can be, and the passes then go in twos and threes
// between rests without losing the pace.
#pragma once

#include <optional>

namespace platform {

// Time: a moment of the back end's steady clock; Period: the time between two passes.
template <class Time, class Period>
class pass_pacer {
  public:
    explicit pass_pacer(Period period, Period slack = Period{}) : period(period), slack(slack) {}

    // The first pass is due now.
    void start(Time now) { next = now; }
    // Passes from now on come at the new period, the first of them now.
    void set_period(Period p, Time now) {
        period = p;
        next = now;
    }

    // For the pass at now: when it is to rest until, or none when it is late. Either way the
    // next pass is then one period on.
    std::optional<Time> pass(Time now) {
        if (now < next) {
            Time until = next;
            next += period;
            return until;
        }
        next = now - next <= slack ? next + period : now + period;
        return std::nullopt;
    }

  private:
    Period period;
    Period slack;
    Time next{};
};

} // namespace platform
