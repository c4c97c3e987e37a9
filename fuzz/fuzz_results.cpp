// The reader of a batch's results behind `fuelsim summarize`, on any bytes: the input up to its
// first NUL is runs.csv, up to the next vehicles.csv, the rest events.csv. The reader either
// refuses them in a message that names the file and quotes little of it, or takes runs that --batch
// could have written: each run's vehicles in order and its counts, litres and times consistent.
// What it takes is written as --batch writes it and read back the same, and its summary is
// computed.
#include "experiments/experiments.h"
#include "fuzz_machine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

void write_text(const char* name, const std::string& text) {
    fuzz::write_file(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void expect_possible(const experiments::run_row& run) {
    const auto& c = run.config;
    if (c.pumps < 1 || c.pumps > 2 || c.capacity < 100 || c.capacity > 800 || c.capacity % 50 != 0)
        fuzz::broken("a configuration --batch cannot run");
    if (run.arrivals != run.served + run.turned_away + run.left_queued)
        fuzz::broken("arrivals that do not add up");
    if (static_cast<int>(run.vehicles.size()) != run.served) fuzz::broken("served != vehicles");
    if (run.length <= 0 || run.busy[0] > run.length || run.busy[1] > run.length ||
        run.busy[0] < 0 || run.busy[1] < 0)
        fuzz::broken("pump times outside the run");
    int litres = 0, serial = 0;
    for (const auto& v : run.vehicles) {
        litres += v.litres;
        if (v.serial != ++serial) fuzz::broken("serials out of order");
        if (v.pump < 1 || v.pump > c.pumps) fuzz::broken("a pump the station does not have");
        if (v.arrival < 0 || v.arrival > v.service_start || v.service_start > run.length ||
            v.waiting < 0 || v.waiting > v.service_start - v.arrival)
            fuzz::broken("a vehicle's times out of order");
        if (v.service_end >= 0 && (v.service_end < v.service_start || v.service_end > run.length))
            fuzz::broken("a service that ends outside the run");
    }
    if (litres != run.litres || run.litres > c.capacity) fuzz::broken("litres that do not add up");
}

bool same(const experiments::run_row& a, const experiments::run_row& b) {
    auto counts = [](const experiments::run_row& r) {
        return std::make_tuple(r.seed, r.arrivals, r.served, r.turned_away, r.left_queued, r.litres,
                               r.length, r.busy[0], r.busy[1], r.vehicles.size());
    };
    if (!(a.config == b.config) || counts(a) != counts(b)) return false;
    for (std::size_t i = 0; i < a.vehicles.size(); ++i) {
        const auto &x = a.vehicles[i], &y = b.vehicles[i];
        if (std::memcmp(&x, &y, sizeof x) != 0) return false;
    }
    return experiments::events_csv_rows(a) == experiments::events_csv_rows(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::in_work_directory here;
    const std::uint8_t* end = data + size;
    for (const char* name : {"runs.csv", "vehicles.csv", "events.csv"}) {
        const auto* nul = static_cast<const std::uint8_t*>(
            std::memchr(data, 0, static_cast<std::size_t>(end - data)));
        const std::uint8_t* part_end = nul != nullptr ? nul : end;
        fuzz::write_file(name, data, static_cast<std::size_t>(part_end - data));
        data = nul != nullptr ? nul + 1 : end;
    }

    std::vector<experiments::run_row> runs;
    try {
        runs = experiments::read_results(".");
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        if (what.rfind("./runs.csv", 0) != 0 && what.rfind("./vehicles.csv", 0) != 0 &&
            what.rfind("./events.csv", 0) != 0 && what.rfind("cannot read ./", 0) != 0 &&
            what.rfind(".:", 0) != 0)
            fuzz::broken("a refusal that does not name the file");
        if (what.size() > 400) fuzz::broken("a refusal that quotes too much");
        return 0;
    }
    for (const auto& run : runs) expect_possible(run);

    // What is taken comes in the order --batch writes: by configuration, then replication.
    if (!std::is_sorted(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
            return a.config == b.config ? a.replication < b.replication : a.config < b.config;
        }))
        fuzz::broken("runs taken out of the order --batch writes");
    write_text("runs.csv", experiments::runs_csv(runs));
    write_text("vehicles.csv", experiments::vehicles_csv(runs));
    std::string events = experiments::events_csv_header();
    for (const auto& run : runs) events += experiments::events_csv_rows(run);
    write_text("events.csv", events);
    std::vector<experiments::run_row> again;
    try {
        again = experiments::read_results(".");
    } catch (const std::runtime_error&) {
        fuzz::broken("results as --batch writes them are refused");
    }
    if (again.size() != runs.size()) fuzz::broken("results written lost runs");
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (!same(runs[i], again[i])) fuzz::broken("results written read back otherwise");
    // Both kinds of interval of every figure, the bootstrap with few resamples: their ends in
    // order, and t's around the mean.
    experiments::interval_options bootstrap;
    bootstrap.method = experiments::interval_method::bootstrap;
    bootstrap.resamples = 50;
    for (const auto& options : {experiments::interval_options{}, bootstrap})
        for (const auto& row : experiments::summarize(runs, options))
            for (const auto& f : row.figures) {
                if (!f.has_interval) continue;
                if (!(f.low <= f.high)) fuzz::broken("an interval's ends out of order");
                if (options.method == experiments::interval_method::t &&
                    !(f.low <= f.mean && f.mean <= f.high))
                    fuzz::broken("a t interval that leaves out the mean");
            }
    return 0;
}
