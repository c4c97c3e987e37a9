// What a run's observer sees, kept as a run_row.
#include "experiments/run_collector.h"

#include <algorithm>

namespace experiments {

namespace {

// Clock seconds from one run-clock reading to a later one (runs are far shorter than the 9
// hours after which a 16-bit difference would wrap).
int seconds_between(std::int16_t from, std::int16_t to) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(to) -
                                      static_cast<std::uint16_t>(from));
}

int litres(const vehicle& v) {
    return static_cast<int>(v.fuel_consumed);
}

} // namespace

run_collector::run_collector(run_row& run, bool record_events, pass_counter passes)
    : run_(run), record_(record_events), passes_(passes) {}

void run_collector::run_started(const Options& option, std::int16_t now) {
    run_.config.pumps = option.no_of_pumps;
    run_.config.hour = option.hour;
    run_.config.capacity = Options::tank_capacity; // nothing is taken before the first pass
    start_ = now;
    origin_pending_ = true;
    first_pass_ = passes_();
    end_passes_ = 0;
    on_lanes_.clear();
    queued_[0] = queued_[1] = 0;
    in_station_ = 0;
    for (int p = 0; p < 2; ++p) {
        busy_passes_[p] = 0;
        serving_since_[p] = -1;
    }
    running_ = true;
}

void run_collector::arrived(const vehicle& v, int pump, std::int16_t now) {
    ++run_.arrivals;
    entry e{&v, run_.arrivals, since_start(now), -1, pump};
    on_lanes_.push_back(e);
    ++queued_[pump - 1];
    ++in_station_;
    note(event_kind::arrival, e, v.cveh, litres(v), now);
}

void run_collector::turned_away(std::int16_t now) {
    ++run_.arrivals;
    ++run_.turned_away;
    note(event_kind::turned_away, {nullptr, run_.arrivals, 0, -1, 0}, -1, 0, now);
}

void run_collector::waiting_started(const vehicle& v, int, std::int16_t now) {
    if (const entry* e = find(&v)) note(event_kind::waiting_started, *e, v.cveh, litres(v), now);
}

void run_collector::service_started(const vehicle& v, const record& logged, int pump,
                                    std::int16_t now) {
    vehicle_row row;
    row.serial = static_cast<int>(run_.vehicles.size()) + 1;
    row.kind = logged.vehtype;
    row.litres = logged.fuel_consumed;
    row.waiting = logged.waiting_time;
    row.service_start = since_start(now);
    row.pump = pump;
    --queued_[pump - 1];
    serving_since_[pump - 1] = passes_now();
    entry* e = find(&v);
    if (e != nullptr) {
        row.arrival = e->arrival;
        e->row = static_cast<int>(run_.vehicles.size());
    }
    run_.vehicles.push_back(row);
    ++run_.served;
    run_.litres += logged.fuel_consumed;
    if (e != nullptr) note(event_kind::service_started, *e, row.kind, row.litres, now);
}

void run_collector::tank_emptied(std::int16_t now) {
    // The service that emptied it is the event before.
    if (!record_ || run_.events.empty()) return;
    event_row e = run_.events.back();
    e.kind = event_kind::tank_dry;
    stamp(e, now);
    run_.events.push_back(e);
}

void run_collector::service_ended(const vehicle& v, int pump, std::int16_t now) {
    if (serving_since_[pump - 1] >= 0)
        busy_passes_[pump - 1] += passes_now() - serving_since_[pump - 1];
    serving_since_[pump - 1] = -1;
    entry* e = find(&v);
    if (e == nullptr || e->row < 0) return;
    vehicle_row& row = run_.vehicles[static_cast<std::size_t>(e->row)];
    row.service_end = since_start(now);
    run_.busy[pump - 1] += row.service_end - row.service_start;
    note(event_kind::service_ended, *e, row.kind, row.litres, now);
}

void run_collector::departed(const vehicle& v, int, std::int16_t now) {
    entry* e = find(&v);
    if (e == nullptr) return;
    --in_station_;
    note(event_kind::departure, *e, v.cveh, litres(v), now);
    // It is gone; its address may come back with a later vehicle.
    on_lanes_.erase(on_lanes_.begin() + (e - on_lanes_.data()));
}

void run_collector::run_ended(int still_queued, std::int16_t now) {
    end_passes_ = passes_now();
    running_ = false;
    run_.loop_passes = end_passes_;
    run_.left_queued = still_queued;
    run_.length = since_start(now);
    // A service under way at the end counts up to the end.
    for (const auto& row : run_.vehicles)
        if (row.service_end < 0) run_.busy[row.pump - 1] += run_.length - row.service_start;
    if (!record_) return;
    note(event_kind::run_end, {nullptr, 0, 0, -1, 0}, -1, 0, now);
    run_.queues = queue_totals_of(run_.events, run_.config.pumps);
}

live_figures run_collector::live() const {
    live_figures f;
    f.running = running_;
    const std::int64_t passes = running_ ? passes_now() : end_passes_;
    const int rate = std::max(1, run_.config.passrate);
    f.elapsed_s = static_cast<double>(passes) / rate;
    f.queued[0] = queued_[0];
    f.queued[1] = queued_[1];
    f.in_station = in_station_;
    f.served = run_.served;
    f.turned_away = run_.turned_away;
    for (int p = 0; p < 2; ++p) {
        std::int64_t busy = busy_passes_[p];
        if (serving_since_[p] >= 0) busy += passes - serving_since_[p];
        f.busy_share[p] = passes > 0 ? static_cast<double>(busy) / static_cast<double>(passes) : 0;
    }
    return f;
}

run_collector::entry* run_collector::find(const vehicle* v) {
    for (auto& e : on_lanes_)
        if (e.v == v) return &e;
    return nullptr;
}

// The run's clock counts from its first pass. A live machine may set its clock forward there, to
// where its ticks and the station's seconds line up (station_clock), and the first vehicle
// comes in that pass; so the reading of the first pass, not the one before it, is the origin.
int run_collector::since_start(std::int16_t now) {
    if (origin_pending_ && passes_now() > 0) {
        if (passes_now() == 1) start_ = now;
        origin_pending_ = false;
    }
    return seconds_between(start_, now);
}

std::int64_t run_collector::passes_now() const {
    return static_cast<std::int64_t>(passes_() - first_pass_);
}

void run_collector::stamp(event_row& e, std::int16_t now) {
    e.queued[0] = queued_[0];
    e.queued[1] = queued_[1];
    e.in_station = in_station_;
    e.clock_s = since_start(now);
    e.passes = passes_now();
}

void run_collector::note(event_kind kind, const entry& e, int vehicle_kind, int litres,
                         std::int16_t now) {
    if (!record_) return;
    event_row row;
    row.kind = kind;
    row.vehicle = e.number;
    row.serial = e.row + 1;
    row.vehicle_kind = vehicle_kind;
    row.litres = litres;
    row.lane = e.lane;
    stamp(row, now);
    run_.events.push_back(row);
}

} // namespace experiments
