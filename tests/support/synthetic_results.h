// Made-up results of a big experiment, as --batch writes them, and the peak memory of work done
// in a process of its own: what the memory of `summarize` is measured with (by its test and its
// benchmark) at numbers of replications that would take hours to run for real.
#pragma once

#include "experiments/experiments.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace synthetic {

// The four configurations of the made-up experiment: one or two pumps, a 100 or 200 L tank.
inline experiments::configuration configuration_of(int k) {
    experiments::configuration c;
    c.pumps = 1 + k / 2;
    c.capacity = 100 * (1 + k % 2);
    return c;
}

// The events of a made-up run, in order: its served vehicles' arrivals, services and departures
// (the second one still at its pump at the end when its service_end is none), those turned away,
// those left queued, and the run's end.
inline void add_events(experiments::run_row& run) {
    using experiments::event_kind;
    int vehicle = 0, queued[2] = {0, 0}, in_station = 0;
    auto event = [&](event_kind kind, int number, int serial, const experiments::vehicle_row* v,
                     int lane, int clock) {
        experiments::event_row e;
        e.kind = kind;
        e.vehicle = number;
        e.serial = serial;
        if (v != nullptr) {
            e.vehicle_kind = v->kind;
            e.litres = v->litres;
        } else if (kind == event_kind::arrival) {
            e.vehicle_kind = 1;
            e.litres = 20;
        }
        e.lane = lane;
        if (kind == event_kind::arrival) ++queued[lane - 1], ++in_station;
        if (kind == event_kind::service_started) --queued[lane - 1];
        if (kind == event_kind::departure) --in_station;
        e.queued[0] = queued[0];
        e.queued[1] = queued[1];
        e.in_station = in_station;
        e.clock_s = clock;
        e.passes = static_cast<std::int64_t>(clock) * run.config.passrate;
        run.events.push_back(e);
    };
    const auto& v1 = run.vehicles[0];
    const auto& v2 = run.vehicles[1];
    event(event_kind::arrival, ++vehicle, 0, &v1, 1, 5);
    for (int k = 0; k < run.turned_away; ++k)
        event(event_kind::turned_away, ++vehicle, 0, nullptr, 0, 6);
    event(event_kind::service_started, 1, 1, &v1, 1, 8);
    event(event_kind::arrival, ++vehicle, 0, &v2, v2.pump, 30);
    event(event_kind::service_started, vehicle, 2, &v2, v2.pump, 32);
    const int second = vehicle;
    event(event_kind::service_ended, 1, 1, &v1, 1, 40);
    event(event_kind::departure, 1, 1, &v1, 1, 45);
    for (int k = 0; k < run.left_queued; ++k)
        event(event_kind::arrival, ++vehicle, 0, nullptr, 1, 50);
    if (v2.service_end >= 0) {
        event(event_kind::service_ended, second, 2, &v2, v2.pump, 60);
        event(event_kind::departure, second, 2, &v2, v2.pump, 65);
    }
    event(event_kind::run_end, 0, 0, nullptr, 0, run.length);
    run.queues = experiments::queue_totals_of(run.events, run.config.pumps);
}

// Replication r of a configuration: two vehicles served, counts and times that vary with r as a
// real run's do and pass every check of summarize.
inline experiments::run_row run_of(int k, std::uint32_t r) {
    experiments::run_row run;
    run.config = configuration_of(k);
    run.replication = r;
    run.seed = experiments::replication_seed(1, r);
    const int w1 = static_cast<int>(r % 97), w2 = static_cast<int>(r * 7 % 53);
    const int start1 = 5 + w1 + 3, start2 = 30 + w2 + 2;
    const int pump2 = run.config.pumps == 2 ? static_cast<int>(r % 2) + 1 : 1;
    run.vehicles = {
        {1, static_cast<int>(r % 3), 10 + static_cast<int>(r % 40), w1, 5, start1, start1 + 20, 1},
        {2, static_cast<int>((r + 1) % 3), 5 + static_cast<int>(r % 30), w2, 30, start2,
         r % 4 == 0 ? -1 : start2 + 15, pump2},
    };
    run.served = 2;
    run.turned_away = static_cast<int>(r % 5);
    run.left_queued = static_cast<int>(r % 3);
    run.arrivals = run.served + run.turned_away + run.left_queued;
    run.litres = run.vehicles[0].litres + run.vehicles[1].litres;
    run.length = 600 + static_cast<int>(r % 100);
    run.busy[0] = 35 + static_cast<int>(r % 50);
    run.busy[1] = run.config.pumps == 2 ? 20 + static_cast<int>(r % 30) : 0;
    add_events(run);
    return run;
}

// runs.csv, vehicles.csv and events.csv of shard `shard` of `shards` (every shards-th replication,
// as
// --shard takes them) of `runs` replications of each configuration, written run by run.
inline void write_shard(const std::string& dir, std::uint32_t runs, int shard = 1, int shards = 1) {
    std::ofstream runs_csv(dir + "/runs.csv", std::ios::binary);
    std::ofstream vehicles_csv(dir + "/vehicles.csv", std::ios::binary);
    std::ofstream events_csv(dir + "/events.csv", std::ios::binary);
    runs_csv << experiments::runs_csv_header();
    vehicles_csv << experiments::vehicles_csv_header();
    events_csv << experiments::events_csv_header();
    std::uint64_t job = 0;
    for (int k = 0; k < 4; ++k)
        for (std::uint32_t r = 0; r < runs; ++r, ++job) {
            if (static_cast<int>(job % static_cast<std::uint64_t>(shards)) != shard - 1) continue;
            const experiments::run_row run = run_of(k, r);
            runs_csv << experiments::runs_csv_rows(run);
            vehicles_csv << experiments::vehicles_csv_rows(run);
            events_csv << experiments::events_csv_rows(run);
        }
    if (!runs_csv.flush() || !vehicles_csv.flush() || !events_csv.flush())
        throw std::runtime_error("cannot write the made-up results in " + dir);
}

// The peak resident memory, in KiB, of a child forked from this process that does `work` with
// its standard output gone (getrusage of the child itself: no process it makes counts); -1 when
// the work fails or throws.
inline long peak_kib_of(const std::function<bool()>& work) {
    int p[2];
    if (::pipe(p) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::close(p[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
        }
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        long kib = ok ? usage.ru_maxrss : -1;
        (void)!::write(p[1], &kib, sizeof kib);
        ::_exit(0);
    }
    ::close(p[1]);
    long kib = -1;
    if (::read(p[0], &kib, sizeof kib) != static_cast<ssize_t>(sizeof kib)) kib = -1;
    ::close(p[0]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return kib;
}

} // namespace synthetic
