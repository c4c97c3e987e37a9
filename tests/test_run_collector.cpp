// The collector of a run, told a run by hand: what it keeps of each event, where its clock
// starts, and the figures of the moment that the page shows while the run goes on.
#include "experiments/run_collector.h"

#include <gtest/gtest.h>

namespace {

using experiments::event_kind;
using experiments::run_collector;
using experiments::run_row;

std::uint64_t passes = 0;
std::uint64_t passes_so_far() {
    return passes;
}

// A vehicle of a kind and fill, as the station makes it on arrival.
vehicle made(veh_type kind, float litres) {
    vehicle v;
    v.cveh = kind;
    v.fuel_consumed = litres;
    return v;
}

class RunCollector : public ::testing::Test {
  protected:
    void SetUp() override {
        passes = 1000; // the machine has run passes before this run
        option.no_of_pumps = 2;
        option.hour = moderate_hour;
        Options::tank_capacity = 150;
        run.config.passrate = 120;
    }
    void TearDown() override { Options::tank_capacity = 100; }
    // At pass n of the run.
    void at(std::uint64_t n) { passes = 1000 + n; }

    Options option;
    run_row run;
    run_collector collector{run, true, passes_so_far};
};

TEST_F(RunCollector, KeepsARunFromItsFirstPassWithTheFiguresOfEachMoment) {
    // The clock reads 100 before the first pass and 105 in it: a live machine set it forward
    // there to where its ticks and seconds line up. The run counts from 105.
    collector.run_started(option, 100);
    EXPECT_TRUE(collector.running());
    EXPECT_EQ(run.config.pumps, 2);
    EXPECT_EQ(run.config.hour, moderate_hour);
    EXPECT_EQ(run.config.capacity, 150);

    vehicle car = made(::car, 12), bike = made(::bike, 3);
    at(1);
    collector.arrived(car, 1, 105);
    at(100);
    collector.arrived(bike, 2, 105);
    at(240);
    collector.service_started(car, {1, 12, 0}, 1, 107);
    at(360);
    experiments::live_figures now = collector.live();
    EXPECT_DOUBLE_EQ(now.elapsed_s, 3.0);
    EXPECT_EQ(now.queued[0], 0);
    EXPECT_EQ(now.queued[1], 1);
    EXPECT_EQ(now.in_station, 2);
    EXPECT_EQ(now.served, 1);
    EXPECT_DOUBLE_EQ(now.busy_share[0], 120.0 / 360); // under way since pass 240
    EXPECT_DOUBLE_EQ(now.busy_share[1], 0);

    at(400);
    collector.turned_away(108);
    at(480);
    collector.service_ended(car, 1, 109);
    at(550);
    collector.departed(car, 1, 109);
    at(600);
    collector.run_ended(1, 110);
    EXPECT_FALSE(collector.running());

    EXPECT_EQ(run.length, 5);
    EXPECT_EQ(run.busy[0], 2);
    EXPECT_EQ(run.arrivals, 3);
    EXPECT_EQ(run.turned_away, 1);
    EXPECT_EQ(run.left_queued, 1);
    ASSERT_EQ(run.vehicles.size(), 1U);
    EXPECT_EQ(run.vehicles[0].arrival, 0);
    EXPECT_EQ(run.vehicles[0].service_start, 2);
    EXPECT_EQ(run.vehicles[0].service_end, 4);

    // Every event, with the counts after it and both clocks from the first pass.
    struct seen {
        event_kind kind;
        int vehicle, serial, lane, queued1, queued2, in_station, clock_s;
        std::int64_t passes;
    };
    const seen want[] = {
        {event_kind::arrival, 1, 0, 1, 1, 0, 1, 0, 1},
        {event_kind::arrival, 2, 0, 2, 1, 1, 2, 0, 100},
        {event_kind::service_started, 1, 1, 1, 0, 1, 2, 2, 240},
        {event_kind::turned_away, 3, 0, 0, 0, 1, 2, 3, 400},
        {event_kind::service_ended, 1, 1, 1, 0, 1, 2, 4, 480},
        {event_kind::departure, 1, 1, 1, 0, 1, 1, 4, 550},
        {event_kind::run_end, 0, 0, 0, 0, 1, 1, 5, 600},
    };
    ASSERT_EQ(run.events.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const auto& e = run.events[i];
        const seen& w = want[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.kind, w.kind);
        EXPECT_EQ(e.vehicle, w.vehicle);
        EXPECT_EQ(e.serial, w.serial);
        EXPECT_EQ(e.lane, w.lane);
        EXPECT_EQ(e.queued[0], w.queued1);
        EXPECT_EQ(e.queued[1], w.queued2);
        EXPECT_EQ(e.in_station, w.in_station);
        EXPECT_EQ(e.clock_s, w.clock_s);
        EXPECT_EQ(e.passes, w.passes);
    }
    // The queue totals of the same events, for the figures a batch gives.
    EXPECT_EQ(run.queues.passes, 600);
    EXPECT_EQ(run.queues.queue_passes, 239);

    // After the run the figures stand as it ended.
    at(900);
    now = collector.live();
    EXPECT_FALSE(now.running);
    EXPECT_DOUBLE_EQ(now.elapsed_s, 5.0);
    EXPECT_DOUBLE_EQ(now.busy_share[0], 240.0 / 600);
}

TEST_F(RunCollector, ANextRunStartsAfresh) {
    vehicle car = made(::car, 5);
    collector.run_started(option, 0);
    at(1);
    collector.arrived(car, 1, 0);
    at(10);
    collector.service_started(car, {1, 5, 0}, 1, 0);
    at(20);
    collector.run_ended(0, 0);

    // A run that holds the first one's service under way and lane counts would show them.
    run = {};
    run.config.passrate = 120;
    at(5000);
    collector.run_started(option, 200);
    at(5001);
    experiments::live_figures now = collector.live();
    EXPECT_DOUBLE_EQ(now.elapsed_s, 1.0 / 120);
    EXPECT_EQ(now.queued[0], 0);
    EXPECT_EQ(now.in_station, 0);
    EXPECT_DOUBLE_EQ(now.busy_share[0], 0);
    vehicle jeep = made(::jeep, 8);
    collector.arrived(jeep, 1, 201);
    ASSERT_EQ(run.events.size(), 1U);
    EXPECT_EQ(run.events[0].clock_s, 0);
    EXPECT_EQ(run.events[0].passes, 1);
    EXPECT_EQ(run.events[0].vehicle, 1);
}

} // namespace
