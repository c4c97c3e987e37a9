#include "kz_class.h"

// ---- Options, station state and clock ---------------------------------------------------------

#include "kz_bitmp.h"
#include "platform/graphics.h"
#include "platform/pc.h"

#include <cstdio>

std::int16_t Options::tank_capacity = 0;

Options::Options() {
    no_of_pumps = 1;
    tank_capacity = 100;
    hour = peak_hour;
}

std::int16_t fill_time = 0;
std::int16_t fill_time2 = 0;
std::int16_t total_veh = 0;
std::int16_t fill_veh_present = 0;
std::int16_t fill_veh_present2 = 0;
std::uint32_t refresh_time = 0;

// The low 16 bits of a value as a clock value (two's complement, no overflow).
static std::int16_t low16(std::int32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::int16_t current_time() {
    // 18.2 rather than the real tick rate: the clock runs a little fast, and that is the clock
    // every moment and report of the station is measured with.
    double seconds = static_cast<double>(pc::ticks()) / 18.2;
    return low16(static_cast<std::int32_t>(seconds));
}

std::int16_t clock_add(std::int16_t moment, int seconds) {
    return low16(static_cast<std::int32_t>(static_cast<std::uint16_t>(moment) +
                                           static_cast<std::uint16_t>(seconds)));
}

bool moment_reached(std::int16_t now, std::int16_t moment) {
    return low16(static_cast<std::uint16_t>(now) - static_cast<std::uint16_t>(moment)) >= 0;
}

std::uint32_t sign_extend(std::int16_t clock_value) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(clock_value));
}

namespace {
// One day of the clock is 86,431 clock values (0 to 86,430), which is 20,895 modulo 2^16: the
// run clock adds that much at each midnight so that it runs on as if the day had not ended.
constexpr int day_in_clock_values = 20895;
// The clock runs backwards only at midnight, where it falls by about 20,894. A smaller step
// back is a clock adjustment, not a new day.
constexpr int midnight_fall = -16384;

struct run_clock_state {
    std::int16_t last_reading = 0;
    std::int16_t carry = 0;
};
run_clock_state the_run_clock;
} // namespace

void start_run_clock() {
    the_run_clock = {current_time(), 0};
}

std::int16_t run_clock() {
    std::int16_t now = current_time();
    if (low16(static_cast<std::uint16_t>(now) -
              static_cast<std::uint16_t>(the_run_clock.last_reading)) < midnight_fall) {
        the_run_clock.carry = clock_add(the_run_clock.carry, day_in_clock_values);
    }
    the_run_clock.last_reading = now;
    return clock_add(now, the_run_clock.carry);
}

// ---- Vehicles ---------------------------------------------------------------------------------

vehicle::vehicle() {
    wait_flag = 0;
}

void vehicle::operator delete(vehicle* p, std::destroying_delete_t) {
    switch (p->cveh) {
    case bike: static_cast<twowheeler*>(p)->~twowheeler(); break;
    case car: static_cast<fourwheeler1*>(p)->~fourwheeler1(); break;
    case jeep: static_cast<fourwheeler2*>(p)->~fourwheeler2(); break;
    }
    ::operator delete(static_cast<void*>(p));
}

twowheeler::twowheeler(int yp) {
    veh_bitmap = vb.bike[pc::rand() % 2];
    fuel_consumed = static_cast<float>(pc::rand() % 5 + 2);
    ypos = static_cast<std::int16_t>(yp);
    xpos = 0;
    cveh = bike;
}

fourwheeler1::fourwheeler1(int yp) {
    veh_bitmap = vb.car[pc::rand() % 3];
    fuel_consumed = static_cast<float>(pc::rand() % 17 + 3);
    ypos = static_cast<std::int16_t>(yp);
    xpos = 0;
    cveh = car;
}

fourwheeler2::fourwheeler2(int yp) {
    veh_bitmap = vb.jeep[pc::rand() % 3];
    fuel_consumed = static_cast<float>(pc::rand() % 20 + 5);
    ypos = static_cast<std::int16_t>(yp);
    xpos = 0;
    cveh = jeep;
}

vehicle* create_random_vehicle(int row) {
    int rno = pc::rand() % 3;
    if (rno == 0) return new (std::nothrow) twowheeler(row);
    if (rno == 1) return new (std::nothrow) fourwheeler1(row);
    return new (std::nothrow) fourwheeler2(row);
}

namespace {
// How far a vehicle drives towards each queue place; place 0 is the pump.
constexpr std::int16_t place_limit[5] = {550, 440, 330, 220, 110};
constexpr int leaving = -1;
constexpr std::int16_t exit_limit = 690;
constexpr int pump2_row = 330;
} // namespace

void vehicle::shownext(int pos) {
    std::int16_t prev_pos = xpos;
    if (pos >= 0 && pos <= 4) {
        if (xpos < place_limit[pos]) xpos = static_cast<std::int16_t>(xpos + 1);
    } else if (pos == leaving) {
        if (xpos < exit_limit) xpos = static_cast<std::int16_t>(xpos + 2);
    }
    if (xpos == prev_pos) {
        // Standing still behind the pump: the waiting clock starts, once.
        if (wait_flag == 0 && pos > 0) {
            wait_start = sign_extend(run_clock());
            wait_flag = 1;
        }
        return;
    }
    // The new copy covers all of the old one but the columns it has moved by.
    putimage(xpos, ypos, veh_bitmap, COPY_PUT);
}

void vehicle::Start_consuming() {
    if (static_cast<float>(Options::tank_capacity) < fuel_consumed) {
        fuel_consumed = Options::tank_capacity;
    }
    Options::tank_capacity = static_cast<std::int16_t>(
        static_cast<int>(static_cast<float>(Options::tank_capacity) - fuel_consumed));
    bool at_pump2 = ypos == pump2_row;
    std::int16_t service_end = clock_add(run_clock(), static_cast<int>(fuel_consumed));
    (at_pump2 ? fill_time2 : fill_time) = service_end;
    // 551: the arrival test (xpos == 550) does not fire again, and place 0 no longer moves it.
    xpos = static_cast<std::int16_t>(xpos + 1);
    (at_pump2 ? fill_veh_present2 : fill_veh_present) = 1;
    wait_stop = sign_extend(run_clock());
    total_veh = clock_add(total_veh, 1);
}
// ---- Station display --------------------------------------------------------------------------

void pump::showpump(int pumps) {
    setcolor(222);
    outtextxy(585, 100, "Pump 1");
    line(0, 95, 799, 95);
    line(0, 190, 799, 190);
    // After the lines, so that the pump stands over its lane's upper border.
    putimage(550, 50, vb.pump, COPY_PUT);
    outtextxy(60, 500, "Pump 1 Status");
    outtextxy(40, 520, "Current vehicle:");
    outtextxy(40, 550, "Fuel Consumption:");
    if (pumps != 2) return;
    outtextxy(585, 310, "Pump 2");
    line(0, 305, 799, 305);
    line(0, 400, 799, 400);
    putimage(550, 260, vb.pump, COPY_PUT);
    outtextxy(585, 500, "Pump 2 Status");
    outtextxy(565, 520, "Current vehicle:");
    outtextxy(565, 550, "Fuel Consumption:");
}

namespace {
// Where one pump's status pane draws; pump 2's pane is pump 1's moved right, with its own
// field widths and unit text.
struct pane_layout {
    int kind_left, kind_right;
    int litres_left, litres_right;
    const char* unit;
    int unit_x;
    int track_left, track_right;
};
constexpr pane_layout pane1 = {175, 210, 175, 190, "Lts", 193, 30, 230};
constexpr pane_layout pane2 = {700, 735, 700, 720, " Lts", 713, 555, 755};

// Room for any 16-bit figure with its sign.
constexpr int figure_chars = 7;

void draw_serve_status(const vehicle& v, const pane_layout& p, std::int16_t service_end) {
    static const char* const veh[3] = {"Bike", "Car", "Jeep"};
    char fuel[figure_chars];

    setcolor(1);
    setfillstyle(SOLID_FILL, 138);
    bar(p.kind_left, 515, p.kind_right, 530);
    outtextxy(p.kind_left, 520, veh[v.cveh]);

    pc::itoa(static_cast<int>(v.fuel_consumed), fuel, 10);
    bar(p.litres_left, 547, p.litres_right, 560);
    outtextxy(p.litres_left, 550, fuel);
    outtextxy(p.unit_x, 550, p.unit);

    // The black part is the service time left, 8 pixels a second from the track's left end.
    // A refresh that comes late, after the service end, shows nothing left rather than a bar
    // outside the track.
    std::int16_t r =
        low16(static_cast<std::uint16_t>(service_end) - static_cast<std::uint16_t>(run_clock()));
    if (r < 0) r = 0;
    setfillstyle(SOLID_FILL, 1);
    bar(p.track_left, 575, p.track_right, 580);
    setfillstyle(SOLID_FILL, 0);
    bar(p.track_left, 575, clock_add(static_cast<std::int16_t>(p.track_left), 8 * r), 580);
}
} // namespace

void vehicle::Print_Serve_status() {
    draw_serve_status(*this, pane1, fill_time);
}

void vehicle::Print_Serve_status2() {
    draw_serve_status(*this, pane2, fill_time2);
}

void Print_Station_status() {
    char fuel_remaining[figure_chars];
    char vnum[figure_chars];
    pc::itoa(Options::tank_capacity, fuel_remaining, 10);
    pc::itoa(total_veh, vnum, 10);
    setfillstyle(SOLID_FILL, 138);
    setcolor(15);
    bar(425, 550, 450, 560);
    // Wide enough for five digits, so that a count's third digit and beyond leaves no trace.
    bar(420, 518, 465, 530);
    outtextxy(425, 520, vnum);
    outtextxy(425, 550, fuel_remaining);
}
// ---- Report file ------------------------------------------------------------------------------

record rec;

static void report_file_failure(const char* what) {
    std::fprintf(stderr, "fuelsim: cannot %s %s: %s; the run goes on without its report\n", what,
                 repfile.path().c_str(), repfile.error().c_str());
}

void open_report_for_run() {
    if (!repfile.open_update("report.dat")) report_file_failure("open");
}

// Little endian, whatever the host's byte order.
static void put16(unsigned char* out, std::int16_t value) {
    auto bits = static_cast<std::uint16_t>(value);
    out[0] = static_cast<unsigned char>(bits & 0xFF);
    out[1] = static_cast<unsigned char>(bits >> 8);
}

void Report_generator::Add_record(vehicle* v) {
    rec.fuel_consumed = low16(static_cast<std::int32_t>(v->fuel_consumed));
    rec.vehtype = v->cveh;
    rec.waiting_time = v->wait_flag != 0 ? low16(static_cast<std::int32_t>(v->wait_stop) -
                                                 static_cast<std::int32_t>(v->wait_start))
                                         : std::int16_t{0};

    unsigned char bytes[6];
    put16(bytes + 0, rec.vehtype);
    put16(bytes + 2, rec.fuel_consumed);
    put16(bytes + 4, rec.waiting_time);
    // A stream that failed before (its open, or an earlier write) has been reported already.
    bool was_failed = repfile.fail();
    // Flushed record by record, so that a full disk shows at the record it hits.
    bool written = repfile.write(bytes, sizeof bytes) && repfile.flush();
    if (!written && !was_failed && repfile.fail()) report_file_failure("write");
}
// ---- Welcome and options screens --------------------------------------------------------------

// ---- Report menu and summary ------------------------------------------------------------------

// ---- Vehicle details pages --------------------------------------------------------------------

// ---- Fuel consumption graph -------------------------------------------------------------------
