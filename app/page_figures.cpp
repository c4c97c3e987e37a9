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

#include <cmath>
#include <string>

namespace page_figures {

namespace {

using experiments::live_figures;

// The machine's time of day, in whole seconds since midnight.
int time_of_day() {
    return static_cast<int>(pc::ticks() * 65536ULL / 1193182ULL);
}

// A number for JSON, with `decimals` digits after the point.
std::string number(double value, int decimals) {
    return std::isfinite(value) ? experiments::fixed(value, decimals) : "0";
}

std::string live_json(const live_figures& f, int pumps) {
    std::string j = "{\"running\":" + std::string(f.running ? "true" : "false");
    j += ",\"pumps\":" + std::to_string(pumps);
    j += ",\"elapsed_s\":" + number(f.elapsed_s, 3);
    j += ",\"queued\":[" + std::to_string(f.queued[0]) + "," + std::to_string(f.queued[1]) + "]";
    j += ",\"in_station\":" + std::to_string(f.in_station);
    j += ",\"served\":" + std::to_string(f.served);
    j += ",\"turned_away\":" + std::to_string(f.turned_away);
    j += ",\"busy_share\":[" + number(f.busy_share[0], 4) + "," + number(f.busy_share[1], 4) + "]";
    return j + "}";
}

// A run as it starts: its settings and its seed.
std::string run_json(const experiments::configuration& c, unsigned seed, int began) {
    return "{\"pumps\":" + std::to_string(c.pumps) + ",\"hour\":\"" +
           experiments::hour_name(c.hour) + "\",\"capacity\":" + std::to_string(c.capacity) +
           ",\"seed\":" + std::to_string(seed) + ",\"began\":\"" + experiments::clock_text(began) +
           "\"}";
}

// The run's card: its settings, its counts, and the batch's figures of it by their names.
std::string card_json(const experiments::run_row& run, int began) {
    const experiments::configuration& c = run.config;
    std::string j = "{\"pumps\":" + std::to_string(c.pumps);
    j += ",\"began\":\"" + experiments::clock_text(began) + "\"";
    j += ",\"hour\":\"" + std::string(experiments::hour_name(c.hour)) + "\"";
    j += ",\"capacity\":" + std::to_string(c.capacity);
    j += ",\"start\":\"" + experiments::clock_text(c.start) + "\"";
    j += ",\"passrate\":" + std::to_string(c.passrate);
    j += ",\"seed\":" + std::to_string(run.seed);
    j += ",\"length_s\":" + std::to_string(run.length);
    j += ",\"arrivals\":" + std::to_string(run.arrivals);
    j += ",\"turned_away\":" + std::to_string(run.turned_away);
    j += ",\"left_queued\":" + std::to_string(run.left_queued);
    j += ",\"litres\":" + std::to_string(run.litres);
    for (const experiments::run_figure& f : experiments::run_figures())
        if (f.applies(c))
            j += ",\"" + std::string(f.name) + "\":" + number(f.value(run), f.decimals);
    return j + "}";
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
