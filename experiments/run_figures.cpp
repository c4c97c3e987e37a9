// The figures of one replication.
#include "experiments/run_figures.h"

#include <algorithm>
#include <vector>

namespace experiments {

namespace {

double run_hours(const run_row& r) {
    return static_cast<double>(r.length) / 3600.0;
}
double busy_share(const run_row& r, int pump) {
    return r.length > 0 ? static_cast<double>(r.busy[pump]) / static_cast<double>(r.length) : 0;
}
bool always(const configuration&) {
    return true;
}
// The p-quantile of the run's waiting (0 when none was served).
double waiting_quantile(const run_row& r, double p) {
    std::vector<int> waits;
    for (const auto& v : r.vehicles) waits.push_back(v.waiting);
    std::sort(waits.begin(), waits.end());
    return quantile(waits, p);
}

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
         return r.arrivals > 0
                    ? static_cast<double>(r.turned_away) / static_cast<double>(r.arrivals)
                    : 0.0;
     },
     always},
    {"vehicles_per_hour", 3,
     [](const run_row& r) { return r.length > 0 ? r.served / run_hours(r) : 0.0; }, always},
    {"pump1_busy_share", 4, [](const run_row& r) { return busy_share(r, 0); }, always},
    {"pump2_busy_share", 4, [](const run_row& r) { return busy_share(r, 1); },
     [](const configuration& c) { return c.pumps == 2; }},
};

} // namespace

std::span<const run_figure> run_figures() {
    return figures;
}

} // namespace experiments
