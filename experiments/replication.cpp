// One replication: the session of the real program, run on the headless machine with an observer
// in the simulation loop, and what the observer saw checked against the report file.
#include "experiments/experiments.h"
#include "kz_main.h"
#include "kz_places.h"
#include "platform/headless/headless_machine.h"
#include "platform/machine/mouse_driver.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace experiments {

namespace {

// Clock seconds from one run-clock reading to a later one (runs are far shorter than the 9
// hours after which a 16-bit difference would wrap).
int seconds_between(std::int16_t from, std::int16_t to) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(to) -
                                      static_cast<std::uint16_t>(from));
}

class collector final : public run_observer {
  public:
    collector(run_row& run, bool record_events) : run_(run), record_(record_events) {}

    void run_started(std::int16_t now) override {
        start_ = now;
        loop_start_ = std::chrono::steady_clock::now();
        first_pass_ = headless::service_count();
    }

    void arrived(const vehicle& v, int pump, std::int16_t now) override {
        ++run_.arrivals;
        entry e{&v, run_.arrivals, seconds_between(start_, now), -1, pump};
        on_lanes_.push_back(e);
        ++queued_[pump - 1];
        ++in_station_;
        note(event_kind::arrival, e, v.cveh, static_cast<int>(v.fuel_consumed), now);
    }

    void turned_away(std::int16_t now) override {
        ++run_.arrivals;
        ++run_.turned_away;
        note(event_kind::turned_away, {nullptr, run_.arrivals, 0, -1, 0}, -1, 0, now);
    }

    void waiting_started(const vehicle& v, int, std::int16_t now) override {
        if (const entry* e = find(&v))
            note(event_kind::waiting_started, *e, v.cveh, litres(v), now);
    }

    void service_started(const vehicle& v, const record& logged, int pump,
                         std::int16_t now) override {
        vehicle_row row;
        row.serial = static_cast<int>(run_.vehicles.size()) + 1;
        row.kind = logged.vehtype;
        row.litres = logged.fuel_consumed;
        row.waiting = logged.waiting_time;
        row.service_start = seconds_between(start_, now);
        row.pump = pump;
        --queued_[pump - 1];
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

    void tank_emptied(std::int16_t now) override {
        // The service that emptied it is the event before.
        if (!record_ || run_.events.empty()) return;
        event_row e = run_.events.back();
        e.kind = event_kind::tank_dry;
        stamp(e, now);
        run_.events.push_back(e);
    }

    void service_ended(const vehicle& v, int pump, std::int16_t now) override {
        entry* e = find(&v);
        if (e == nullptr || e->row < 0) return;
        vehicle_row& row = run_.vehicles[static_cast<std::size_t>(e->row)];
        row.service_end = seconds_between(start_, now);
        run_.busy[pump - 1] += row.service_end - row.service_start;
        note(event_kind::service_ended, *e, row.kind, row.litres, now);
    }

    void departed(const vehicle& v, int, std::int16_t now) override {
        entry* e = find(&v);
        if (e == nullptr) return;
        --in_station_;
        note(event_kind::departure, *e, v.cveh, litres(v), now);
        // It is gone; its address may come back with a later vehicle.
        on_lanes_.erase(on_lanes_.begin() + (e - on_lanes_.data()));
    }

    void run_ended(int still_queued, std::int16_t now) override {
        run_.loop_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - loop_start_).count();
        run_.loop_passes = static_cast<std::int64_t>(headless::service_count() - first_pass_);
        run_.left_queued = still_queued;
        run_.length = seconds_between(start_, now);
        // A service under way at the end counts up to the end.
        for (const auto& row : run_.vehicles)
            if (row.service_end < 0) run_.busy[row.pump - 1] += run_.length - row.service_start;
        if (!record_) return;
        note(event_kind::run_end, {nullptr, 0, 0, -1, 0}, -1, 0, now);
        run_.queues = queue_totals_of(run_.events, run_.config.pumps);
    }

  private:
    // A vehicle between its arrival and its departure.
    struct entry {
        const vehicle* v;
        int number;  // in the order of arrival, turned away ones counted
        int arrival; // clock seconds since the run began
        int row;     // index in run_.vehicles once served
        int lane;
    };
    entry* find(const vehicle* v) {
        for (auto& e : on_lanes_)
            if (e.v == v) return &e;
        return nullptr;
    }
    static int litres(const vehicle& v) { return static_cast<int>(v.fuel_consumed); }

    void stamp(event_row& e, std::int16_t now) const {
        e.queued[0] = queued_[0];
        e.queued[1] = queued_[1];
        e.in_station = in_station_;
        e.clock_s = seconds_between(start_, now);
        e.passes = static_cast<std::int64_t>(headless::service_count() - first_pass_);
    }
    void note(event_kind kind, const entry& e, int vehicle_kind, int litres, std::int16_t now) {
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

    run_row& run_;
    bool record_;
    std::int16_t start_ = 0;
    std::chrono::steady_clock::time_point loop_start_;
    std::uint64_t first_pass_ = 0;
    std::vector<entry> on_lanes_;
    int queued_[2] = {0, 0};
    int in_station_ = 0;
};

// Clears the observer however the session ends.
struct observing {
    explicit observing(run_observer& o) { set_run_observer(&o); }
    ~observing() { set_run_observer(nullptr); }
    observing(const observing&) = delete;
    observing& operator=(const observing&) = delete;
};

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void check_against_report(const run_row& run) {
    std::string bytes = read_file("report.dat");
    if (bytes.size() != 6 * run.vehicles.size())
        throw std::runtime_error("report.dat holds " + std::to_string(bytes.size()) +
                                 " bytes for " + std::to_string(run.vehicles.size()) +
                                 " observed vehicles");
    const std::vector<report_record> records = report_records(bytes);
    for (std::size_t i = 0; i < run.vehicles.size(); ++i) {
        const vehicle_row& v = run.vehicles[i];
        const report_record& r = records[i];
        if (r.kind != v.kind || r.litres != v.litres || r.waiting != v.waiting)
            throw std::runtime_error("record " + std::to_string(i + 1) +
                                     " of report.dat differs from what the run showed");
    }
    if (run.arrivals != run.served + run.turned_away + run.left_queued)
        throw std::runtime_error("the arrivals do not add up");
}

} // namespace

std::uint32_t replication_seed(std::uint32_t seed, std::uint32_t index) {
    std::uint64_t z = (static_cast<std::uint64_t>(seed) << 32 | index) + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<std::uint32_t>(z >> 32);
}

std::string session_script(const configuration& config, std::uint32_t seed) {
    std::ostringstream s;
    s << "# One replication of fuelsim --batch: " << config.pumps
      << (config.pumps == 1 ? " pump, " : " pumps, ") << hour_name(config.hour) << " hour, "
      << config.capacity << " litres, " << config.passrate << " passes a second, seed " << seed
      << "\n";
    s << "clock " << clock_text(config.clock_seconds) << "\n";
    s << "seed " << seed << "\n";
    s << "passrate " << config.passrate << "\n";
    s << "# Welcome: Next\n";
    s << "waitpixel 400 12 1 5\n";
    // A click, then a pause: the program sees the release only at a poll after it.
    auto click = [&](const button_place& b) {
        s << "click " << b.x << ' ' << b.y << "\nwait 0.1\n";
    };
    click(places::welcome_next);
    s << "# Options (one pump, peak hour and 100 litres unless clicked)\n";
    s << "waitpixel 30 300 3 5\n";
    if (config.pumps == 2) click(places::options_double);
    if (config.hour == offpeak_hour) click(places::options_offpeak);
    if (config.hour == moderate_hour) click(places::options_moderate);
    for (int litres = 100; litres < config.capacity; litres += 50) click(places::options_more);
    s << "# Start, and the run screen's lane\n";
    click(places::options_start);
    s << "waitpixel 50 95 222 10\n";
    s << "# The run, to the empty tank's notice: Ok\n";
    s << "waitpixel 300 285 14 36000\n";
    click(places::notice_ok);
    s << "# The report menu: its close box ends the program\n";
    s << "waitpixel 271 181 7 5\n";
    s << "click " << places::menu_close.x << ' ' << places::menu_close.y << "\n";
    return s.str();
}

run_row run_replication(const configuration& config, std::uint32_t seed, bool record_events) {
    run_row run;
    run.config = config;
    run.seed = seed;
    {
        std::ofstream script("session.script", std::ios::binary | std::ios::trunc);
        script << session_script(config, seed);
        script.close(); // a full temporary directory is found here, not as an empty script
        if (!script)
            throw std::runtime_error("cannot write session.script in a temporary directory");
    }
    std::remove("report.dat");

    collector observer(run, record_events);
    try {
        observing installed(observer);
        headless::config cfg;
        headless::load_script("session.script", cfg);
        headless::start(cfg);
        kz_main();
        platform::mouse_driver::remove_handler();
    } catch (const headless::exit_called& e) {
        throw std::runtime_error("the session ended with status " + std::to_string(e.status));
    } catch (const headless::script_failure& e) {
        throw std::runtime_error(e.what());
    }
    std::fflush(stdout);
    check_against_report(run);
    return run;
}

} // namespace experiments
