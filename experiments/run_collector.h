// What a run's observer sees, kept as a run_row: the served vehicles, every event with the
// counts after it, the pumps' busy time. A batch's replications are made of it, and the page
// shows its live figures and the run's card from it, so both tell a run in the same words.
#pragma once

#include "experiments/experiments.h"
#include "kz_main.h"

#include <cstdint>
#include <vector>

namespace experiments {

// The run's state at a moment, for a view that follows the run as it goes.
struct live_figures {
    bool running = false;
    double elapsed_s = 0; // passes since the run began over the pass rate
    int queued[2] = {0, 0};
    int in_station = 0;
    int served = 0; // services started
    int turned_away = 0;
    double busy_share[2] = {0, 0}; // of the elapsed time, a service under way counted to now
    bool operator==(const live_figures&) const = default;
};

class run_collector : public run_observer {
  public:
    // Passes of the simulation loop so far, from the machine the run is on.
    using pass_counter = std::uint64_t (*)();
    // Fills `run`: its configuration's pumps, hour and capacity as the run was started, with the
    // events only when record_events.
    run_collector(run_row& run, bool record_events, pass_counter passes);

    void run_started(const Options& option, std::int16_t now) override;
    void arrived(const vehicle& v, int pump, std::int16_t now) override;
    void turned_away(std::int16_t now) override;
    void waiting_started(const vehicle& v, int pump, std::int16_t now) override;
    void service_started(const vehicle& v, const record& logged, int pump,
                         std::int16_t now) override;
    void tank_emptied(std::int16_t now) override;
    void service_ended(const vehicle& v, int pump, std::int16_t now) override;
    void departed(const vehicle& v, int pump, std::int16_t now) override;
    void run_ended(int still_queued, std::int16_t now) override;

    // Between run_started and run_ended.
    bool running() const { return running_; }
    // The figures now; after the run, as it ended.
    live_figures live() const;

  private:
    // A vehicle between its arrival and its departure.
    struct entry {
        const vehicle* v;
        int number;  // in the order of arrival, turned away ones counted
        int arrival; // clock seconds since the run began
        int row;     // index in run_.vehicles once served
        int lane;
    };
    entry* find(const vehicle* v);
    int since_start(std::int16_t now);
    std::int64_t passes_now() const;
    void stamp(event_row& e, std::int16_t now);
    void note(event_kind kind, const entry& e, int vehicle_kind, int litres, std::int16_t now);

    run_row& run_;
    bool record_;
    pass_counter passes_;
    bool running_ = false;
    std::int16_t start_ = 0;
    bool origin_pending_ = false;
    std::uint64_t first_pass_ = 0;
    std::int64_t end_passes_ = 0;
    std::vector<entry> on_lanes_;
    int queued_[2] = {0, 0};
    int in_station_ = 0;
    // Each pump's finished services, in passes, and the pass its service under way began (-1).
    std::int64_t busy_passes_[2] = {0, 0};
    std::int64_t serving_since_[2] = {-1, -1};
};

} // namespace experiments
