// The figures of one replication.
#include "experiments/run_figures.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace experiments {

namespace {

// Turns one run_row into the single numbers a summary is made of. Each entry of the figures table
// joins a column name to the function that computes it and to a test of whether a configuration
// has it; run_figures and run_figure_named hand that table out. The lane and pass figures scan no
// events: they read r.queues, which queue_totals_of has to fill from the event list first.
// queued_by_second works on the same events separately and gives a series, not one number.
template <typename number>
double quantile_of(const std::vector<number>& sorted, double p) {
    if (sorted.empty()) return 0;
    // The rank may fall between two values, which are then interpolated: for 10, 20, 30, 40 and p
    // = 0.9, h is 2.7, lo is 2 and the result is 30 + 0.7 * 10 = 37.
    double h = (static_cast<double>(sorted.size()) - 1) * p;
    auto lo = static_cast<std::size_t>(std::floor(h));
    // With p = 1 or a single value there is no right-hand neighbour to read.
    if (lo + 1 >= sorted.size()) return sorted.back();
    return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

double run_hours(const run_row& r) {
    return static_cast<double>(r.length) / 3600.0;
}
// The pump is an index from 0 here, so pump1_busy_share passes 0.
double busy_share(const run_row& r, int pump) {
    return r.length > 0 ? static_cast<double>(r.busy[pump]) / static_cast<double>(r.length) : 0;
}
bool always(const configuration&) {
    return true;
}
// The p-quantile of the run's waiting (0 when none was served).
double waiting_quantile(const run_row& r, double p) {
    std::vector<int> waits;
    // Copied out because quantile needs ascending values and the run's rows have to keep their
    // order.
    for (const auto& v : r.vehicles) waits.push_back(v.waiting);
    std::sort(waits.begin(), waits.end());
    return quantile(waits, p);
}

bool two_pumps(const configuration& c) {
    return c.pumps == 2;
}

// The time-weighted figures: an area of vehicles times passes over the run's passes.
double over_run(const run_row& r, std::int64_t area) {
    return r.queues.passes > 0 ? static_cast<double>(area) / static_cast<double>(r.queues.passes)
                               : 0.0;
}
// A mean time in seconds of the pass rate's clock, over the vehicles that have it.
double mean_seconds(const run_row& r, std::int64_t passes, int vehicles) {
    // The cast comes first so that neither division is an integer one: 3000 passes over 10
    // vehicles at 100 passes a second are 3 s.
    return vehicles > 0 ? static_cast<double>(passes) / vehicles / r.config.passrate : 0.0;
}

// The lambdas capture nothing, which lets them convert to the plain function pointers of
// run_figure.
const run_figure figures[] = {
    {"served", 3, [](const run_row& r) { return static_cast<double>(r.served); }, always},
    {"waiting_mean_s", 3, mean_waiting, always},
    {"waiting_median_s", 3, [](const run_row& r) { return waiting_quantile(r, 0.5); }, always},
    {"waiting_p90_s", 3, [](const run_row& r) { return waiting_quantile(r, 0.9); }, always},
    {"waiting_max_s", 3,
     [](const run_row& r) {
         int most = 0;
         for (const auto& v : r.vehicles) most = std::max(most, v.waiting);
         return static_cast<double>(most);
     },
     always},
    {"turned_away_share", 4,
     [](const run_row& r) {
         // run_collector counts a vehicle turned away among the arrivals too, so the share stays
         // within 1.
         return r.arrivals > 0
                    ? static_cast<double>(r.turned_away) / static_cast<double>(r.arrivals)
                    : 0.0;
     },
     always},
    {"vehicles_per_hour", 3,
     [](const run_row& r) { return r.length > 0 ? r.served / run_hours(r) : 0.0; }, always},
    {"pump1_busy_share", 4, [](const run_row& r) { return busy_share(r, 0); }, always},
    {"pump2_busy_share", 4, [](const run_row& r) { return busy_share(r, 1); }, two_pumps},
    {"lane1_queued_mean", 4, [](const run_row& r) { return over_run(r, r.queues.queued_area[0]); },
     always},
    {"lane2_queued_mean", 4, [](const run_row& r) { return over_run(r, r.queues.queued_area[1]); },
     two_pumps},
    {"queued_mean", 4,
     [](const run_row& r) {
         return over_run(r, r.queues.queued_area[0] + r.queues.queued_area[1]);
     },
     always},
    {"lane1_in_station_mean", 4,
     [](const run_row& r) { return over_run(r, r.queues.in_station_area[0]); }, always},
    {"lane2_in_station_mean", 4,
     [](const run_row& r) { return over_run(r, r.queues.in_station_area[1]); }, two_pumps},
    {"in_station_mean", 4,
     [](const run_row& r) {
         return over_run(r, r.queues.in_station_area[0] + r.queues.in_station_area[1]);
     },
     always},
    {"full_share", 4, [](const run_row& r) { return over_run(r, r.queues.full_passes); }, always},
    {"queue_time_mean_s", 3,
     [](const run_row& r) { return mean_seconds(r, r.queues.queue_passes, r.queues.started); },
     always},
    {"station_time_mean_s", 3,
     [](const run_row& r) { return mean_seconds(r, r.queues.station_passes, r.queues.departed); },
     always},
    {"departed_per_hour", 3,
     [](const run_row& r) {
         // Passes over the pass rate are the run's seconds: 50 departures in 720000 passes at 100
         // a second are 50 in two hours, 25 an hour.
         return r.queues.passes > 0 ? 3600.0 * r.queues.departed * r.config.passrate /
                                          static_cast<double>(r.queues.passes)
                                    : 0.0;
     },
     always},
};

} // namespace

// The values must already be in ascending order; this is not checked.
double quantile(const std::vector<int>& sorted, double p) {
    return quantile_of(sorted, p);
}

double quantile(const std::vector<double>& sorted, double p) {
    return quantile_of(sorted, p);
}

// The span views a static table, so it stays valid after the call.
std::span<const run_figure> run_figures() {
    return figures;
}

const run_figure& run_figure_named(const std::string& name) {
    for (const run_figure& f : figures)
        if (name == f.name) return f;
    throw std::logic_error("no figure " + name);
}

// One walk over the events, which must be in order of passes. A vehicle leaves on_lane when its
// service ends but in_lane only when it departs.
queue_totals queue_totals_of(const std::vector<event_row>& events, int pumps) {
    queue_totals t;
    // Between two events the counts stand as the earlier one left them.
    int on_lane[2] = {0, 0}, in_lane[2] = {0, 0}, queued[2] = {0, 0};
    std::int64_t last = 0;
    std::vector<std::int64_t> arrived_at;
    for (const event_row& e : events) {
        // The span is credited before the counts change: 2 queued at pass 100 and the next event
        // at pass 150 add 100 to the area.
        const std::int64_t span = e.passes - last;
        for (int l = 0; l < 2; ++l) {
            t.queued_area[l] += queued[l] * span;
            t.in_station_area[l] += in_lane[l] * span;
        }
        constexpr int places = 5;
        // With one pump a full first lane is enough; with two, both must be full.
        if (on_lane[0] == places && (pumps == 1 || on_lane[1] == places)) t.full_passes += span;
        last = e.passes;
        queued[0] = e.queued[0];
        queued[1] = e.queued[1];
        const int l = e.lane - 1;
        // Events without a lane, such as run_end, only close the span before them.
        if (l < 0 || l > 1) continue;
        const auto number = static_cast<std::size_t>(e.vehicle);
        switch (e.kind) {
        case event_kind::arrival:
            // Indexed by arrival number; numbers of vehicles turned away leave unused slots.
            if (arrived_at.size() <= number) arrived_at.resize(number + 1, e.passes);
            arrived_at[number] = e.passes;
            ++on_lane[l];
            ++in_lane[l];
            break;
        case event_kind::service_started:
            ++t.started;
            if (number < arrived_at.size()) t.queue_passes += e.passes - arrived_at[number];
            break;
        case event_kind::service_ended: --on_lane[l]; break;
        case event_kind::departure:
            --in_lane[l];
            ++t.departed;
            if (number < arrived_at.size()) t.station_passes += e.passes - arrived_at[number];
            break;
        default: break;
        }
    }
    // run_collector notes run_end last, which makes this the whole run's passes.
    t.passes = last;
    return t;
}

// Gives the mean number queued in each second of the run, both lanes together; the last value may
// cover only part of a second.
std::vector<double> queued_by_second(const std::vector<event_row>& events, int passrate) {
    std::vector<double> values;
    if (events.empty()) return values;
    const double rate = std::max(1, passrate);
    auto time_of = [&](const event_row& e) { return static_cast<double>(e.passes) / rate; };
    double end = time_of(events.back());
    for (const event_row& e : events)
        if (e.kind == event_kind::run_end) end = time_of(e);

    // The step function integrated second by second: `queued` holds from `from` on.
    int second = 0;
    double from = 0, integral = 0;
    int queued = 0;
    auto hold_until = [&](double until) {
        until = std::min(until, end);
        // Closes each whole second passed: 2 queued from 0.5 until 2.25 give 1 for second 0, 2 for
        // second 1, and leave 0.5 in the integral for second 2.
        while (until >= second + 1) {
            integral += queued * (second + 1 - from);
            values.push_back(integral);
            ++second;
            from = second;
            integral = 0;
        }
        if (until > from) {
            integral += queued * (until - from);
            from = until;
        }
    };
    for (const event_row& e : events) {
        // Must come before the new count is taken, since the old one held up to this event.
        hold_until(time_of(e));
        queued = e.queued[0] + e.queued[1];
    }
    hold_until(end);
    // The part of its last second the run went on for.
    if (end > second) values.push_back(integral / (end - second));
    return values;
}

} // namespace experiments
