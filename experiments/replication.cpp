// One replication: the session of the real program, run on the headless machine with an observer
// in the simulation loop, and what the observer saw checked against the report file.
#include "experiments/experiments.h"
#include "experiments/run_collector.h"
#include "experiments/splitmix64.h"
#include "experiments/station_state.h"
#include "kz_main.h"
#include "kz_places.h"
#include "platform/headless/headless_machine.h"
#include "platform/machine/host_file.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/pc.h"
#include "platform/machine/screen.h"

#include <chrono>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace experiments {

namespace {

// The collector on the headless machine, timing the simulation loop for the benchmarks. Unless
// the run is to be drawn, the screen draws nothing from the run's start to its end: no step of
// the session looks at the run's pictures (its next wait is for the notice drawn after it), and
// no decision of the station reads a pixel, so the run and its record are the same.
class timed_collector final : public run_collector {
  public:
    timed_collector(run_row& run, bool record_events, bool drawn)
        : run_collector(run, record_events, headless::service_count), run_(run), drawn_(drawn) {}
    void run_started(const Options& option, std::int16_t now) override {
        loop_start_ = std::chrono::steady_clock::now();
        run_collector::run_started(option, now);
        platform::screen().drawing = drawn_;
    }
    void run_ended(int still_queued, std::int16_t now) override {
        platform::screen().drawing = true;
        run_collector::run_ended(still_queued, now);
        run_.loop_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - loop_start_).count();
    }

  private:
    run_row& run_;
    bool drawn_;
    std::chrono::steady_clock::time_point loop_start_;
};

// The screen draws again however the session ends.
struct drawing_restored {
    drawing_restored() = default;
    ~drawing_restored() { platform::screen().drawing = true; }
    drawing_restored(const drawing_restored&) = delete;
    drawing_restored& operator=(const drawing_restored&) = delete;
};

// Clears the observer however the session ends.
struct observing {
    // The constructor installs the observer and the destructor clears it, also while an exception
    // unwinds. Copying is deleted because a copy's destructor would clear the observer while the
    // first object still needs it.
    explicit observing(run_observer& o) { set_run_observer(&o); }
    ~observing() { set_run_observer(nullptr); }
    observing(const observing&) = delete;
    observing& operator=(const observing&) = delete;
};

// The most a run's report.dat can hold: the station counts its vehicles in 16 bits.
constexpr std::uintmax_t largest_report = 6 * 32767;

void check_against_report(const run_row& run) {
    platform::file_problem problem;
    const std::optional<std::string> read = platform::read_regular_file(
        "report.dat", largest_report, problem, platform::links::refused);
    // None is none of the records observed.
    if (!read && problem.fault != platform::file_fault::missing)
        throw std::runtime_error("cannot read report.dat: " + problem.reason);
    const std::string bytes = read.value_or(std::string());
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

std::uint32_t experiment_start(std::uint32_t seed) {
    const std::uint64_t z = mix64((static_cast<std::uint64_t>(seed) << 32) + golden_gamma);
    return static_cast<std::uint32_t>(z >> 32);
}

std::uint32_t replication_seed(std::uint32_t seed, std::uint32_t index) {
    return pc::rand_state_after(experiment_start(seed),
                                std::uint64_t{replication_draws} * std::uint64_t{index});
}

int replication_phase(std::uint32_t seed, std::uint32_t index) {
    const std::uint64_t key = mixed_in(seed, {fnv1a64("phase"), index});
    return static_cast<int>(((key >> 32) * 1000000U) >> 32);
}

std::string session_script(const configuration& config, std::uint32_t seed, int phase_us) {
    std::ostringstream s;
    s << "# One replication of fuelsim --batch: " << config.pumps
      << (config.pumps == 1 ? " pump, " : " pumps, ") << hour_name(config.hour) << " hour, "
      << config.capacity << " litres, " << config.passrate << " passes a second, seed " << seed
      << "\n";
    s << "clock " << clock_text(config.start);
    if (phase_us != 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%06d", phase_us);
        s << fraction;
    }
    s << "\n";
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

run_row run_replication(const configuration& config, std::uint32_t seed, bool record_events,
                        bool drawn, int phase_us) {
    run_row run;
    run.config = config;
    run.seed = seed;
    run.phase_us = phase_us;
    {
        // A full temporary directory is found here, not as an empty script.
        const std::string text = session_script(config, seed, phase_us);
        platform::file_problem problem;
        platform::host_file script =
            platform::create_for_writing("session.script", platform::creation::replace, problem);
        if (!script.is_open() || !platform::write_all(script.fd(), text.data(), text.size()) ||
            !script.close())
            throw std::runtime_error("cannot write session.script in a temporary directory");
    }
    std::remove("report.dat");
    reset_station_state();

    timed_collector observer(run, record_events, drawn);
    try {
        drawing_restored restored;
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
    release_report_for_run(); // nothing of the run stays open in the worker after it
    if (pc::rand_draws() > replication_draws)
        throw std::runtime_error("it drew " + std::to_string(pc::rand_draws()) +
                                 " random numbers, more than its block of " +
                                 std::to_string(replication_draws));
    if (!(run.config == config))
        throw std::runtime_error("the session ran with other options than its script chose");
    check_against_report(run);
    return run;
}

} // namespace experiments
