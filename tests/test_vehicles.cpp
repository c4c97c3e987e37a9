// Vehicles: their random making, their movement with the waiting clock, the start of service
// and the record each served vehicle leaves in report.dat.
#include "tests/support/fixture.h"

#include <algorithm>
#include <array>
#include <set>

using namespace fixture;

// Allocation of single objects that can be made to fail, for the vehicles. Forwards to the
// ordinary allocation otherwise, so that a sanitizer's own bookkeeping stays intact.
namespace {
bool vehicles_cannot_be_allocated = false;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (vehicles_cannot_be_allocated) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

class vehicles : public station_at_ten {
  protected:
    void SetUp() override {
        station_at_ten::SetUp();
        vb.initveh();
        cleardevice();
    }

    // Lets the headless machine's clock run for about that many seconds.
    static void let_time_pass(double seconds) {
        double until = headless::now() + seconds;
        while (headless::now() < until) pc::kbhit();
    }
};

struct drawn_vehicle {
    int kind, picture, fuel;
};

// The draws a vehicle is made of, taken straight from the generator: kind, picture, fuel.
drawn_vehicle next_drawn_vehicle() {
    drawn_vehicle d{};
    d.kind = pc::rand() % 3;
    d.picture = pc::rand() % (d.kind == bike ? 2 : 3);
    switch (d.kind) {
    case bike: d.fuel = pc::rand() % 5 + 2; break;
    case car: d.fuel = pc::rand() % 17 + 3; break;
    default: d.fuel = pc::rand() % 20 + 5; break;
    }
    return d;
}

unsigned char* picture_of(const drawn_vehicle& d) {
    switch (d.kind) {
    case bike: return vb.bike[d.picture];
    case car: return vb.car[d.picture];
    default: return vb.jeep[d.picture];
    }
}

TEST_F(vehicles, EachIsMadeOfThreeDrawsKindPictureFuel) {
    constexpr int count = 300;
    pc::srand(7);
    std::vector<drawn_vehicle> expected;
    for (int i = 0; i < count; ++i) expected.push_back(next_drawn_vehicle());

    pc::srand(7);
    std::set<unsigned char*> pictures_seen;
    std::array<std::pair<int, int>, 3> fuel_range{{{99, 0}, {99, 0}, {99, 0}}};
    for (int i = 0; i < count; ++i) {
        int row = i % 2 == 0 ? 120 : 330;
        vehicle* v = create_random_vehicle(row);
        ASSERT_NE(v, nullptr);
        const drawn_vehicle& d = expected[i];
        EXPECT_EQ(v->cveh, d.kind) << "vehicle " << i;
        EXPECT_EQ(v->veh_bitmap, picture_of(d)) << "vehicle " << i;
        EXPECT_EQ(v->fuel_consumed, static_cast<float>(d.fuel)) << "vehicle " << i;
        EXPECT_EQ(v->xpos, 0);
        EXPECT_EQ(v->ypos, row);
        EXPECT_EQ(v->wait_flag, 0);
        pictures_seen.insert(v->veh_bitmap);
        auto& range = fuel_range[v->cveh];
        range.first = std::min(range.first, static_cast<int>(v->fuel_consumed));
        range.second = std::max(range.second, static_cast<int>(v->fuel_consumed));
        delete v;
    }
    // Two bike pictures and three each for cars and jeeps: eight in all.
    EXPECT_EQ(pictures_seen.size(), 8u);
    EXPECT_EQ(fuel_range[bike], std::make_pair(2, 6));
    EXPECT_EQ(fuel_range[car], std::make_pair(3, 19));
    EXPECT_EQ(fuel_range[jeep], std::make_pair(5, 24));
}

// No memory for a vehicle: the arrival is turned away and the run goes on.
TEST_F(vehicles, VehicleThatCannotBeAllocatedIsTurnedAway) {
    pc::srand(3);
    pc::rand();
    int second_draw = pc::rand();
    pc::srand(3);
    vehicles_cannot_be_allocated = true;
    vehicle* v = create_random_vehicle(120);
    vehicles_cannot_be_allocated = false;
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(pc::rand(), second_draw) << "only the kind was drawn";

    Options option;
    Options::tank_capacity = 100;
    draw_run_screen(option, pump_);
    vehicles_cannot_be_allocated = true;
    int queued = -1;
    headless::wait(12);
    headless::call([&] { queued = no_veh; });
    headless::wait(0.5);
    headless::key(' ');
    simulation_run(option, report_gen_);
    vehicles_cannot_be_allocated = false;
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(Options::tank_capacity, 100);
    EXPECT_EQ(total_veh, 0);
}

struct movement_case {
    int pos;
    int start_x;
    int calls;
    int end_x;
};

class movement : public vehicles, public ::testing::WithParamInterface<movement_case> {};

TEST_P(movement, StopsAtItsPlace) {
    const movement_case& c = GetParam();
    fourwheeler1 v(120);
    v.xpos = static_cast<std::int16_t>(c.start_x);
    for (int i = 0; i < c.calls; ++i) v.shownext(c.pos);
    EXPECT_EQ(v.xpos, c.end_x);
}

INSTANTIATE_TEST_SUITE_P(
    places, movement,
    ::testing::Values(movement_case{0, 0, 550, 550}, movement_case{0, 0, 600, 550},
                      movement_case{1, 0, 500, 440}, movement_case{2, 0, 400, 330},
                      movement_case{3, 0, 300, 220}, movement_case{4, 0, 200, 110},
                      // Moved up a place: on from where it stood.
                      movement_case{1, 330, 50, 380}, movement_case{0, 440, 110, 550},
                      // In service at 551: place 0 no longer moves it.
                      movement_case{0, 551, 10, 551},
                      // Leaving in steps of two: 689 after 69 calls, 691 after 70, then rest.
                      movement_case{-1, 551, 69, 689}, movement_case{-1, 551, 70, 691},
                      movement_case{-1, 551, 90, 691},
                      // Not a place at all.
                      movement_case{5, 100, 10, 100}, movement_case{-2, 100, 10, 100}));

TEST_F(vehicles, IsDrawnWhereItMovedAndNeverWhileStanding) {
    fourwheeler2 v(330);
    v.veh_bitmap = vb.jeep[0]; // cut from (175, 12)
    for (int i = 0; i < 110; ++i) v.shownext(4);
    ASSERT_EQ(v.xpos, 110);
    EXPECT_EQ(headless::pixel(110, 330), picture_pixel(175, 12));
    EXPECT_EQ(headless::pixel(110 + 97, 330 + 40), picture_pixel(175 + 97, 12 + 40));
    // The old copies are covered but for the columns it has moved by.
    EXPECT_EQ(headless::pixel(1, 330), picture_pixel(175, 12));

    putpixel(150, 350, 0);
    v.shownext(4);
    EXPECT_EQ(headless::pixel(150, 350), 0) << "a standing vehicle was drawn again";
}

TEST_F(vehicles, WaitingClockStartsAtTheFirstCallThatCannotMove) {
    fourwheeler1 v(120);
    v.xpos = 439;
    v.shownext(1);
    EXPECT_EQ(v.xpos, 440);
    EXPECT_EQ(v.wait_flag, 0) << "it moved in this call";

    let_time_pass(3);
    std::int16_t stopped_at = run_clock();
    v.shownext(1);
    EXPECT_EQ(v.wait_flag, 1);
    EXPECT_EQ(v.wait_start, sign_extend(stopped_at));

    let_time_pass(5);
    v.shownext(1);
    v.shownext(2);
    EXPECT_EQ(v.wait_start, sign_extend(stopped_at)) << "the waiting clock was restarted";
}

TEST_F(vehicles, WaitingClockNeverStartsAtThePump) {
    fourwheeler1 v(120);
    v.xpos = 549;
    v.shownext(0);
    v.shownext(0); // stands at 550
    v.xpos = 551;  // in service
    for (int i = 0; i < 5; ++i) v.shownext(0);
    EXPECT_EQ(v.wait_flag, 0);
    for (int i = 0; i < 80; ++i) v.shownext(-1);
    EXPECT_EQ(v.wait_flag, 0);
}

struct service_case {
    int row;
    int tank;
    int demand;
    int received;
    int tank_after;
};

class service_start : public vehicles, public ::testing::WithParamInterface<service_case> {};

TEST_P(service_start, TakesWhatTheTankHolds) {
    const service_case& c = GetParam();
    Options::tank_capacity = static_cast<std::int16_t>(c.tank);
    fill_time = fill_time2 = 1234;
    total_veh = 41;
    fourwheeler2 v(c.row);
    v.fuel_consumed = static_cast<float>(c.demand);
    v.xpos = 550;
    let_time_pass(2);
    std::int16_t now = run_clock();

    v.Start_consuming();

    EXPECT_EQ(v.fuel_consumed, static_cast<float>(c.received));
    EXPECT_EQ(Options::tank_capacity, c.tank_after);
    EXPECT_EQ(v.xpos, 551);
    EXPECT_EQ(v.wait_stop, sign_extend(now));
    EXPECT_EQ(total_veh, 42);
    bool pump2 = c.row == 330;
    EXPECT_EQ(pump2 ? fill_time2 : fill_time, clock_add(now, c.received));
    EXPECT_EQ(pump2 ? fill_veh_present2 : fill_veh_present, 1);
    EXPECT_EQ(pump2 ? fill_time : fill_time2, 1234) << "the other pump was touched";
    EXPECT_EQ(pump2 ? fill_veh_present : fill_veh_present2, 0) << "the other pump was touched";
}

INSTANTIATE_TEST_SUITE_P(demands, service_start,
                         ::testing::Values(service_case{120, 7, 12, 7, 0},
                                           service_case{330, 100, 12, 12, 88},
                                           service_case{120, 12, 12, 12, 0},
                                           service_case{330, 0, 5, 0, 0},
                                           service_case{120, 800, 24, 24, 776}));

TEST_F(vehicles, ServiceEndWrapsLikeAClockValue) {
    start_machine(hms(9, 5, 54)); // the clock reads 32765 or so
    Options::tank_capacity = 100;
    fourwheeler2 v(120);
    v.fuel_consumed = 20;
    v.xpos = 550;
    std::int16_t now = run_clock();
    ASSERT_GT(now, 32700);
    v.Start_consuming();
    EXPECT_LT(fill_time, 0);
    EXPECT_EQ(fill_time, clock_add(now, 20));
    EXPECT_FALSE(moment_reached(run_clock(), fill_time)) << "the service ended at once";
}

// The records' bytes as report.dat holds them.
struct record_case {
    veh_type kind;
    float fuel;
    int wait_flag;
    std::int16_t wait_start, wait_stop;
    std::array<std::uint8_t, 6> bytes;
};

TEST_F(vehicles, RecordsAreSixLittleEndianBytesInOrder) {
    const record_case cases[] = {
        // A car of 12 litres that waited 7 seconds.
        {car, 12, 1, 100, 107, {0x01, 0x00, 0x0C, 0x00, 0x07, 0x00}},
        // Never stopped behind the pump: no waiting time, whatever wait_start holds.
        {bike, 3, 0, 5000, 107, {0x00, 0x00, 0x03, 0x00, 0x00, 0x00}},
        // Waited across the clock's jump from 32767 to -32768.
        {jeep, 24, 1, 32765, -32766, {0x02, 0x00, 0x18, 0x00, 0x05, 0x00}},
        // The tank's last litres; then one that got nothing.
        {jeep, 0, 1, -2, 298, {0x02, 0x00, 0x00, 0x00, 0x2C, 0x01}},
    };
    // An older, longer report.dat: the run's open empties it.
    write_file(dir_ / "report.dat", std::vector<std::uint8_t>(40, 0xAB));
    open_report_for_run();
    for (const record_case& c : cases) {
        fourwheeler1 v(120);
        v.cveh = c.kind;
        v.fuel_consumed = c.fuel;
        v.wait_flag = static_cast<std::int16_t>(c.wait_flag);
        v.wait_start = sign_extend(c.wait_start);
        v.wait_stop = sign_extend(c.wait_stop);
        report_gen_.Add_record(&v);
    }
    repfile.close();

    std::vector<std::uint8_t> expected;
    for (const record_case& c : cases)
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(report(), expected);
    EXPECT_EQ(rec.vehtype, jeep);
    EXPECT_EQ(rec.waiting_time, 300);
}

TEST_F(vehicles, MissingReportFileIsCreated) {
    open_report_for_run();
    fourwheeler1 v(120);
    v.cveh = car;
    v.fuel_consumed = 12;
    v.wait_flag = 0;
    report_gen_.Add_record(&v);
    repfile.close();
    EXPECT_EQ(report(), (std::vector<std::uint8_t>{0x01, 0x00, 0x0C, 0x00, 0x00, 0x00}));
    auto perms = fs::status(dir_ / "report.dat").permissions();
    EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
}

} // namespace
