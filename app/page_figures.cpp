// The page's figures beside the station, from the same collector as a batch's replications:
// what the page shows of a run is what `fuelsim --batch` would write of it.
#include "app/page_figures.h"

#include "experiments/experiments.h"
#include "experiments/run_collector.h"
#include "experiments/run_figures.h"
#include "kz_main.h"
#include "platform/browser/browser_backend.h"
#include "platform/machine/host.h"
#include "platform/machine/pc.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <string>

namespace page_figures {

namespace {

using experiments::live_figures;
using json = nlohmann::ordered_json;

// The machine's time of day, in whole seconds since midnight.
int time_of_day() {
    return static_cast<int>(pc::ticks() * 65536ULL / 1193182ULL);
}

// A number for the page, rounded to `decimals` digits after the point as the batch's files write
// it (nlohmann writes the shortest text that reads back as the same number).
double number(double value, int decimals) {
    return std::isfinite(value) ? std::strtod(experiments::fixed(value, decimals).c_str(), nullptr)
                                : 0;
}

std::string live_json(const live_figures& f, int pumps) {
    json j;
    j["running"] = f.running;
    j["pumps"] = pumps;
    j["elapsed_s"] = number(f.elapsed_s, 3);
    j["queued"] = {f.queued[0], f.queued[1]};
    j["in_station"] = f.in_station;
    j["served"] = f.served;
    j["turned_away"] = f.turned_away;
    j["busy_share"] = {number(f.busy_share[0], 4), number(f.busy_share[1], 4)};
    return j.dump();
}

// A run as it starts: its settings and its seed.
std::string run_json(const experiments::configuration& c, unsigned seed, int began) {
    json j;
    j["pumps"] = c.pumps;
    j["hour"] = experiments::hour_name(c.hour);
    j["capacity"] = c.capacity;
    j["seed"] = seed;
    j["began"] = experiments::clock_text(began);
    return j.dump();
}

// The run's card: its settings, its counts, and the batch's figures of it by their names.
std::string card_json(const experiments::run_row& run, int began) {
    const experiments::configuration& c = run.config;
    json j;
    j["pumps"] = c.pumps;
    j["began"] = experiments::clock_text(began);
    j["hour"] = experiments::hour_name(c.hour);
    j["capacity"] = c.capacity;
    j["start"] = experiments::clock_text(c.start);
    j["passrate"] = c.passrate;
    j["seed"] = run.seed;
    j["length_s"] = run.length;
    j["arrivals"] = run.arrivals;
    j["turned_away"] = run.turned_away;
    j["left_queued"] = run.left_queued;
    j["litres"] = run.litres;
    for (const experiments::run_figure& f : experiments::run_figures())
        if (f.applies(c)) j[f.name] = number(f.value(run), f.decimals);
    return j.dump();
}

// The run the observer fills, made before the collector that is handed it.
struct held_run {
    experiments::run_row run;
};

class page_observer final : held_run, public experiments::run_collector {
  public:
    explicit page_observer(int start) : run_collector(run, true, platform::page_passes) {
        run.config.start = start;
        run.config.passrate = platform::pass_rate();
    }

    void run_started(const Options& option, std::int16_t now) override {
        const experiments::configuration kept = run.config;
        run = {};
        run.config = kept;
        run.seed = platform::page_seed();
        began = time_of_day();
        run.config.start = began; // the run's own start, as a batch's runs have theirs
        run_collector::run_started(option, now);
        platform::tell_page("run", run_json(run.config, run.seed, began));
        tell_live();
    }

    void run_ended(int still_queued, std::int16_t now) override {
        run_collector::run_ended(still_queued, now);
        tell_live();
        platform::tell_page("card", card_json(run, began));
        platform::tell_page("events",
                            experiments::events_csv_header() + experiments::events_csv_rows(run));
    }

    // The figures, when they differ from those last told in what the page shows: whole seconds
    // of elapsed time, the counts, the shares in per cent.
    void tell_if_changed() {
        if (!running()) return;
        live_figures f = live();
        live_figures shown = f;
        shown.elapsed_s = std::floor(f.elapsed_s);
        for (double& s : shown.busy_share) s = std::round(s * 100);
        if (shown == told) return;
        told = shown;
        platform::tell_page("live", live_json(f, run.config.pumps));
    }

  private:
    live_figures told;
    int began = 0; // the time of day the run began, in seconds since midnight

    void tell_live() {
        told = {};
        told.elapsed_s = -1;
        if (running()) return tell_if_changed();
        platform::tell_page("live", live_json(live(), run.config.pumps));
    }
};

page_observer* observer = nullptr;

} // namespace

void follow_runs() {
    const int start = time_of_day();
    static page_observer the_observer(start);
    observer = &the_observer;
    set_run_observer(observer);
    platform::watch_the_run([] { observer->tell_if_changed(); });
}

} // namespace page_figures
