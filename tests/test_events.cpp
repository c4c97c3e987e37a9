// A replication's events as the batch's workers record them: a short session's first vehicles
// followed by reasoning from the station's rules, the run's end, the queues' sums, and a
// replication that records nothing but is otherwise the same run.
#include "experiments/batch.h"
#include "experiments/experiments.h"
#include "experiments/run_figures.h"
#include "experiments/station_state.h"
#include "platform/machine/pc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace experiments;

class ReplicationEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        // The workers load the station's pictures: a run without them is a fault, not a
        // case to skip (ctest sets FUELSIM_DATA; by hand, FUELSIM_DATA=build/data).
        ASSERT_NE(std::getenv("FUELSIM_DATA"), nullptr)
            << "FUELSIM_DATA names no data directory with the pictures";
        // The workers are forked from this process: it must hold the state a program starts
        // with, whatever the tests before left.
        reset_station_state();
    }
};

// What the station's generator gives a session seeded `seed` for its first two vehicles: the
// kind and litres of each and the gap after the first, in the order they are drawn.
struct first_two {
    int kind[2], litres[2], gap;
};
first_two draw_first_two(std::uint32_t seed, int least_gap) {
    first_two d{};
    pc::srand(seed);
    for (int i = 0; i < 2; ++i) {
        vehicle* v = create_random_vehicle(120);
        d.kind[i] = v->cveh;
        d.litres[i] = static_cast<int>(v->fuel_consumed);
        delete v;
        int gap = pc::rand() % 5 + least_gap;
        if (i == 0) d.gap = gap;
    }
    pc::srand(1);
    return d;
}

std::string text(const event_row& e) {
    return std::string(event_name(e.kind)) + " of vehicle " + std::to_string(e.vehicle) +
           " at pass " + std::to_string(e.passes) + ", clock " + std::to_string(e.clock_s) +
           " s, queued " + std::to_string(e.queued[0]) + ", in the station " +
           std::to_string(e.in_station);
}

TEST_F(ReplicationEvents, AShortSessionGoesAsTheRulesSay) {
    // One pump at the quiet hour: a vehicle every 15 to 19 s. Of the first replications the
    // first whose first vehicle is a bike (2 to 6 litres): it is served and gone before the
    // second comes, so the first six events follow from the rules alone.
    std::uint32_t index = 0;
    first_two d{};
    do d = draw_first_two(replication_seed(1, ++index), 15);
    while (d.kind[0] != bike);
    const job j{{1, offpeak_hour, 100, 36000}, index, replication_seed(1, index)};
    batch_result result = run_jobs({j}, 1, false);
    ASSERT_EQ(result.runs.size(), 1u);
    const std::vector<event_row>& e = result.runs[0].events;
    ASSERT_GE(e.size(), 7u);

    struct expected {
        event_kind kind;
        int vehicle, serial, kind_of, litres, queued, in_station;
    };
    const expected rows[] = {
        // It comes in the first pass, onto the empty lane, at the run's first clock second.
        {event_kind::arrival, 1, 0, d.kind[0], d.litres[0], 1, 1},
        // At a pixel a pass it reaches the pump, 550 pixels on, without standing still behind
        // it: no waiting starts, and the service takes all its litres from the full tank.
        {event_kind::service_started, 1, 1, d.kind[0], d.litres[0], 0, 1},
        // A litre a second of the station's clock.
        {event_kind::service_ended, 1, 1, d.kind[0], d.litres[0], 0, 1},
        // It drives off at two pixels a pass, from 551 to the edge at 690.
        {event_kind::departure, 1, 1, d.kind[0], d.litres[0], 0, 0},
        // The second comes after the gap drawn with the first, to a lane empty again.
        {event_kind::arrival, 2, 0, d.kind[1], d.litres[1], 1, 1},
        {event_kind::service_started, 2, 2, d.kind[1], d.litres[1], 0, 1},
    };
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        SCOPED_TRACE("event " + std::to_string(k + 1) + ": " + text(e[k]));
        EXPECT_EQ(e[k].kind, rows[k].kind);
        EXPECT_EQ(e[k].vehicle, rows[k].vehicle);
        EXPECT_EQ(e[k].serial, rows[k].serial);
        EXPECT_EQ(e[k].vehicle_kind, rows[k].kind_of);
        EXPECT_EQ(e[k].litres, rows[k].litres);
        EXPECT_EQ(e[k].lane, 1);
        EXPECT_EQ(e[k].queued[0], rows[k].queued);
        EXPECT_EQ(e[k].queued[1], 0);
        EXPECT_EQ(e[k].in_station, rows[k].in_station);
    }
    EXPECT_EQ(e[0].passes, 1);
    EXPECT_EQ(e[0].clock_s, 0);
    EXPECT_EQ(e[1].passes, 550);
    EXPECT_EQ(e[2].clock_s, e[1].clock_s + d.litres[0]);
    EXPECT_EQ(e[3].passes, e[2].passes + 70);
    EXPECT_EQ(e[4].clock_s, d.gap);
    EXPECT_EQ(e[5].passes, e[4].passes + 549);
}

TEST_F(ReplicationEvents, TheRunEndsAtTheEmptyTankWithItsVehiclesCounted) {
    std::vector<job> jobs;
    for (int pumps : {1, 2})
        for (std::uint32_t index : {0u, 1u})
            jobs.push_back({{pumps, peak_hour, 100, 36000}, index, replication_seed(5, index)});
    batch_result result = run_jobs(jobs, 2, false);
    ASSERT_EQ(result.runs.size(), jobs.size());
    for (const run_row& run : result.runs) {
        SCOPED_TRACE(std::to_string(run.config.pumps) + " pump(s), seed " +
                     std::to_string(run.seed));
        const std::vector<event_row>& e = run.events;
        ASSERT_GE(e.size(), 3u);
        // The service that empties the tank, the tank dry and the run's end, in one pass.
        const event_row &last = e[e.size() - 1], &dry = e[e.size() - 2];
        EXPECT_EQ(last.kind, event_kind::run_end);
        EXPECT_GT(last.passes, 0);
        EXPECT_EQ(last.clock_s, run.length);
        EXPECT_EQ(dry.kind, event_kind::tank_dry);
        EXPECT_EQ(dry.passes, last.passes);
        EXPECT_EQ(dry.serial, run.served);
        int counted[8] = {};
        for (const event_row& x : e) ++counted[static_cast<int>(x.kind)];
        EXPECT_EQ(counted[static_cast<int>(event_kind::arrival)] +
                      counted[static_cast<int>(event_kind::turned_away)],
                  run.arrivals);
        EXPECT_EQ(counted[static_cast<int>(event_kind::turned_away)], run.turned_away);
        EXPECT_EQ(counted[static_cast<int>(event_kind::service_started)], run.served);
        EXPECT_EQ(last.queued[0] + last.queued[1], run.left_queued);
        EXPECT_EQ(last.in_station, run.arrivals - run.turned_away - run.queues.departed);
        EXPECT_EQ(run.queues.passes, last.passes);
        EXPECT_EQ(run.queues.started, run.served);
        // A vehicle queued is in the station.
        EXPECT_LE(run.queues.queued_area[0] + run.queues.queued_area[1],
                  run.queues.in_station_area[0] + run.queues.in_station_area[1]);
    }
}

TEST_F(ReplicationEvents, ARunRecordingNothingIsTheSameRun) {
    std::vector<job> jobs;
    for (int pumps : {1, 2})
        jobs.push_back({{pumps, moderate_hour, 150, 36000}, 2, replication_seed(3, 2)});
    std::vector<job> quiet = jobs;
    for (job& j : quiet) j.record_events = false;
    batch_result with = run_jobs(jobs, 2, false), without = run_jobs(quiet, 2, false);
    EXPECT_EQ(vehicles_csv(with.runs), vehicles_csv(without.runs));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_FALSE(with.runs[i].events.empty());
        EXPECT_TRUE(without.runs[i].events.empty());
        EXPECT_EQ(without.runs[i].queues.passes, 0);
        for (auto count :
             {&run_row::arrivals, &run_row::turned_away, &run_row::left_queued, &run_row::length})
            EXPECT_EQ(without.runs[i].*count, with.runs[i].*count);
    }
}

} // namespace
