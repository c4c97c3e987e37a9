#include "kz_class.h"

#include "kz_bitmp.h"
#include "kz_gui.h"
#include "mouseh.h"
#include "platform/machine/graphics.h"
#include "platform/machine/notices.h"
#include "platform/machine/pc.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

// ---- Options, station state and clock ---------------------------------------------------------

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
    // A pass reads the clock many times within one tick: the division is done once a tick.
    static std::uint32_t last_ticks = ~std::uint32_t{0}; // no tick count: the day has fewer
    static std::int16_t last_time = 0;
    const std::uint32_t ticks = pc::ticks();
    if (ticks == last_ticks) return last_time;
    // 18.2 rather than the real tick rate: the clock runs a little fast, and that is the clock
    // every moment and report of the station is measured with.
    double seconds = static_cast<double>(ticks) / 18.2;
    last_ticks = ticks;
    last_time = low16(static_cast<std::int32_t>(seconds));
    return last_time;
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

vehicle::vehicle(veh_type kind, std::span<unsigned char* const> models, int least, int spread,
                 int yp)
    : vehicle() {
    veh_bitmap = models[static_cast<std::size_t>(pc::rand()) % models.size()];
    fuel_consumed = static_cast<float>(pc::rand() % spread + least);
    ypos = static_cast<std::int16_t>(yp);
    xpos = 0;
    cveh = kind;
}

void vehicle::operator delete(vehicle* p, std::destroying_delete_t) {
    switch (p->cveh) {
    case bike: static_cast<twowheeler*>(p)->~twowheeler(); break;
    case car: static_cast<fourwheeler1*>(p)->~fourwheeler1(); break;
    case jeep: static_cast<fourwheeler2*>(p)->~fourwheeler2(); break;
    }
    ::operator delete(static_cast<void*>(p));
}

twowheeler::twowheeler(int yp) : vehicle(bike, vb.bike, 2, 5, yp) {}

fourwheeler1::fourwheeler1(int yp) : vehicle(car, vb.car, 3, 17, yp) {}

fourwheeler2::fourwheeler2(int yp) : vehicle(jeep, vb.jeep, 5, 20, yp) {}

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

namespace {
// A pump's lane, between its borders, with the pump's name above it, and the headings of its
// status pane.
struct pump_lane {
    const char* name;
    int name_y, top, bottom, pump_y;
    const char* status;
    int status_x, labels_x;
};
constexpr pump_lane lanes[2] = {
    {"Pump 1", 100, 95, 190, 50, "Pump 1 Status", 60, 40},
    {"Pump 2", 310, 305, 400, 260, "Pump 2 Status", 585, 565},
};
} // namespace

void pump::showpump(int pumps) {
    setcolor(222);
    for (int i = 0; i < (pumps == 2 ? 2 : 1); ++i) {
        const pump_lane& l = lanes[i];
        outtextxy(585, l.name_y, l.name);
        line(0, l.top, 799, l.top);
        line(0, l.bottom, 799, l.bottom);
        // After the lines, so that the pump stands over its lane's upper border.
        putimage(550, l.pump_y, vb.pump, COPY_PUT);
        outtextxy(l.status_x, 500, l.status);
        outtextxy(l.labels_x, 520, "Current vehicle:");
        outtextxy(l.labels_x, 550, "Fuel Consumption:");
    }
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
std::int16_t records_saved = 0;

namespace {

// The run's own open of report.dat, from the start of the run to the end of the program: it
// holds the lock, and each report reads through a duplicate of it (repfile, as the run writes
// through repfile), so that whatever becomes of the name, the reports read this run's file.
file_stream run_file;
// Once the name is seen to be another file's (or nobody's), it is told once.
bool name_lost = false;

void report_file_failure(const char* what) {
    std::fprintf(stderr, "fuelsim: cannot %s %s: %s; the run goes on without its report\n", what,
                 repfile.path().c_str(), repfile.error().c_str());
    platform::set_lasting_note("report.dat could not be saved");
}

void report_file_in_use() {
    constexpr const char* in_use =
        "report.dat is in use by another fuelsim; this run's records are not saved";
    std::fprintf(stderr, "fuelsim: %s\n", in_use);
    platform::set_lasting_note(in_use);
}

// The name report.dat no longer leads to the run's file (renamed over, deleted, replaced):
// the run goes on saving into its own file, and the reports show it, but the file on the disk
// under that name is not this run's. A note that the records could not be saved stays.
void watch_report_name() {
    if (name_lost || !run_file.is_open() || run_file.named("report.dat")) return;
    name_lost = true;
    std::fprintf(stderr, "fuelsim: report.dat was renamed, replaced or deleted during the run; "
                         "the reports show this run's records, which the file now named "
                         "report.dat does not hold\n");
    if (platform::lasting_note().empty())
        platform::set_lasting_note("report.dat on the disk is no longer this run's file");
}

} // namespace

void open_report_for_run() {
    records_saved = 0;
    name_lost = false;
    release_report_for_run(); // an earlier run's (a test process holds many runs)
    static bool ended_at_exit = false;
    if (!ended_at_exit) ended_at_exit = std::atexit(end_report_for_run) == 0;
    if (!repfile.open_update("report.dat")) {
        report_file_failure("open");
        return;
    }
    if (!repfile.lock()) {
        report_file_in_use();
        return;
    }
    // Saved as ever, but another fuelsim started in this directory meanwhile would not see
    // the file in use: told, since the two would write over each other's records.
    if (!repfile.unlocked().empty())
        std::fprintf(stderr,
                     "fuelsim: report.dat cannot be locked (%s); another fuelsim run in this "
                     "directory at the same time would write over this run's records\n",
                     repfile.unlocked().c_str());
    // What an earlier run left is no part of this run: the file holds this run's records
    // only, whenever the run ends, even by a kill that leaves no time to cut it.
    if (!repfile.truncate(0) || !repfile.sync()) {
        report_file_failure("empty");
        return;
    }
    run_file.open_same(repfile);
}

void end_report_for_run() {
    // repfile first: a write that failed may have left bytes in its buffer, which its close
    // would try again after the cut.
    repfile.close();
    if (!run_file.is_open()) return;
    // A record cut short by a failed write, and anything written into the file by others,
    // goes: what stays is the records saved.
    run_file.truncate(6L * (records_saved > 0 ? records_saved : 0));
    run_file.sync();
    watch_report_name();
}

void release_report_for_run() {
    repfile.close();
    run_file.close();
}

void open_report_for_reading() {
    repfile.open_same(run_file);
    watch_report_name();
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
    // Saved record by record, on the disk, so that a full disk shows at the record it hits and
    // a power cut loses none that the run counted.
    bool written = repfile.write(bytes, sizeof bytes) && repfile.sync();
    if (written) records_saved = clock_add(records_saved, 1);
    if (!written && !was_failed && repfile.fail()) report_file_failure("write");
    watch_report_name();
}

// ---- Welcome and options screens --------------------------------------------------------------

namespace {

// The exits of the set-up screens and of the options dialog end the program at once.
[[noreturn]] void leave_program() {
    closegraph();
    pc::exit(0);
}

// Eight full blocks behind a group caption hide the frame's top edge under the text.
constexpr const char* caption_backing = "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB";

void draw_capacity_field() {
    char t_cap[4];
    setfillstyle(SOLID_FILL, 15);
    bar(377, 180, 403, 168);
    pc::itoa(Options::tank_capacity, t_cap, 10);
    outtextxy(378, 170, t_cap);
}

void draw_group_frames() {
    setcolor(15);
    rectangle(181, 121, 451, 201);
    rectangle(181, 251, 451, 350);
    setcolor(8);
    rectangle(180, 120, 450, 200);
    rectangle(180, 250, 450, 349);
}

void draw_group_caption(int y, const char* caption) {
    setcolor(7);
    outtextxy(189, y, caption_backing);
    setcolor(0);
    outtextxy(191, y, caption);
}

// Marks the chosen hour and clears the others, in the order of the group.
void choose(optionbutton* group, int count, int chosen) {
    HideMouse();
    for (int i = 0; i < count; i++) {
        if (i == chosen) {
            group[i].select();
        } else {
            group[i].unselect();
        }
    }
    ShowMouse();
}

} // namespace

void Options::welcome() {
    windows welcome_window;
    cmdbutton next_button;
    cmdbutton exit_button;

    HideMouse();
    welcome_window.show(10, 10, 790, 590, "Welcome");
    drawbmp("kz_welcm.bmp", 35, 55);
    next_button.show(places::welcome_next, "Next");
    exit_button.show(places::welcome_exit, "Exit");
    ShowMouse();

    for (;;) {
        if (next_button.mouseclick()) return;
        if (exit_button.mouseclick()) leave_program();
        pc::service();
    }
}

int Options::Get_options() {
    windows optionswindow;
    cmdbutton closebutton, startbutton, helpbutton, exitbutton, left, right;
    optionbutton pump_op[2];
    optionbutton hour_op[3];

    HideMouse();
    optionswindow.show(100, 75, 540, 405, "Options");
    closebutton.show(places::options_close, "x");
    startbutton.show(places::options_start, "Start");
    helpbutton.show(places::options_help, "Help");
    exitbutton.show(places::options_exit, "Exit");
    left.show(places::options_less, "\x11");
    right.show(places::options_more, "\x10");
    draw_capacity_field();
    outtextxy(375, 145, "Tank");
    outtextxy(360, 155, "Capacity");
    draw_group_frames();
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    draw_group_caption(114, "Pumps");
    draw_group_caption(245, "Hours");
    pump_op[0].showbutton(places::options_single);
    pump_op[1].showbutton(places::options_double);
    outtextxy(265, 139, "Single Pump");
    outtextxy(265, 169, "Double Pump");
    hour_op[0].showbutton(places::options_peak);
    hour_op[1].showbutton(places::options_offpeak);
    hour_op[2].showbutton(places::options_moderate);
    outtextxy(265, 264, "Peak Hour");
    outtextxy(265, 294, "Off-Peak Hour");
    outtextxy(265, 324, "Moderate Hour");
    pump_op[no_of_pumps - 1].select();
    hour_op[hour].select();
    ShowMouse();

    for (;;) {
        if (closebutton.mouseclick()) {
            HideMouse();
            cleardevice();
            return 0;
        }
        for (int i = 0; i < 2; i++) {
            if (pump_op[i].mouseclick()) {
                HideMouse();
                pump_op[i].select();
                pump_op[1 - i].unselect();
                ShowMouse();
                no_of_pumps = static_cast<std::int16_t>(i + 1);
            }
        }
        for (int i = 0; i < 3; i++) {
            if (hour_op[i].mouseclick()) {
                choose(hour_op, 3, i);
                hour = static_cast<hour_type>(i);
            }
        }
        if (left.mouseclick()) {
            if (tank_capacity > 100) tank_capacity = static_cast<std::int16_t>(tank_capacity - 50);
            HideMouse();
            draw_capacity_field();
            ShowMouse();
        }
        if (right.mouseclick()) {
            if (tank_capacity < 800) tank_capacity = static_cast<std::int16_t>(tank_capacity + 50);
            HideMouse();
            draw_capacity_field();
            ShowMouse();
        }
        if (startbutton.mouseclick()) return 1;
        if (helpbutton.mouseclick()) return 2;
        if (exitbutton.mouseclick()) leave_program();
        pc::service();
    }
}

// ---- Report menu and summary ------------------------------------------------------------------

namespace {

// Reads the next record of report.dat into rec. A record that isn't there (a file that could
// not be opened, or one shorter than total_veh records) leaves rec as it was and answers
// false, so that a report never shows anything stale from an earlier read.
bool read_back_record() {
    unsigned char bytes[6];
    if (!repfile.read(bytes, sizeof bytes)) return false;
    auto word = [&](int i) {
        return static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    rec.vehtype = word(0);
    rec.fuel_consumed = word(1);
    rec.waiting_time = word(2);
    return true;
}

// How many records the reports read: the run's total_veh, but never more than the run saved.
int records_to_read() {
    int n = total_veh < records_saved ? total_veh : records_saved;
    return n > 0 ? n : 0;
}

} // namespace

int Report_generator::Display_menu() {
    // The menu's reports, each opened by its button.
    static constexpr struct {
        const button_place& place;
        const char* label;
        void (Report_generator::*display)();
    } reports[] = {
        {places::menu_summary, "Summary", &Report_generator::Display_summary},
        {places::menu_details, "Vehicle Details", &Report_generator::Display_details},
        {places::menu_graph, "Graph", &Report_generator::Display_graph},
    };
    windows menu_window;
    cmdbutton closebutton, report_buttons[std::size(reports)];

    HideMouse();
    menu_window.show(200, 100, 550, 450, "Simulation Reports");
    closebutton.show(places::menu_close, "x");
    for (std::size_t i = 0; i < std::size(reports); ++i)
        report_buttons[i].show(reports[i].place, reports[i].label);
    ShowMouse();

    for (;;) {
        if (closebutton.mouseclick()) return 1;
        for (std::size_t i = 0; i < std::size(reports); ++i) {
            if (report_buttons[i].mouseclick()) {
                const auto display = reports[i].display;
                (this->*display)();
                return 0;
            }
        }
        pc::service();
    }
}

void Report_generator::Display_summary() {
    windows summarywindow;
    cmdbutton closebutton;
    std::int16_t total_bikes = 0;
    std::int16_t total_cars = 0;
    std::int16_t total_jeeps = 0;
    // 32 bits: a damaged file's litres must not wrap into a negative total.
    std::int32_t total_fuel_consumed = 0;
    float total_wait_time = 0.0f;
    float avg_wait_time = 0.0f;
    char msg[6][48];

    HideMouse();
    open_report_for_reading();
    summarywindow.show(230, 120, 550, 420, "Summary of Events");
    closebutton.show(places::summary_close, "x");
    setcolor(8);
    rectangle(250, 155, 530, 400);
    setcolor(15);
    rectangle(251, 156, 531, 401);
    setcolor(0);

    repfile.seek(0);
    int records_read = 0;
    for (int i = 0; i < records_to_read() && read_back_record(); i++) {
        records_read++;
        if (rec.vehtype == bike) total_bikes++;
        if (rec.vehtype == car) total_cars++;
        if (rec.vehtype == jeep) total_jeeps++;
        total_fuel_consumed += rec.fuel_consumed;
        total_wait_time += static_cast<float>(rec.waiting_time);
    }
    // With no record there is no average to show; 0.00 stands for "nobody waited".
    if (records_read > 0) avg_wait_time = total_wait_time / static_cast<float>(records_read);

    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    std::snprintf(msg[0], sizeof msg[0], "Total Vehicles: %d", total_veh);
    std::snprintf(msg[1], sizeof msg[1], "Total fuel consumed: %ld litre(s)",
                  static_cast<long>(total_fuel_consumed));
    std::snprintf(msg[2], sizeof msg[2], "Average Waiting time: %.2f",
                  static_cast<double>(avg_wait_time));
    std::snprintf(msg[3], sizeof msg[3], "Total Cars: %d", total_cars);
    std::snprintf(msg[4], sizeof msg[4], "Total Jeeps: %d", total_jeeps);
    std::snprintf(msg[5], sizeof msg[5], "Total Bikes: %d", total_bikes);
    for (int i = 0; i < 6; i++) outtextxy(260, 190 + 30 * i, msg[i]);
    ShowMouse();

    while (!closebutton.mouseclick()) pc::service();
    repfile.close();
}

// ---- Vehicle details pages --------------------------------------------------------------------

namespace {

constexpr int rows_per_page = 25;

int row_top(int r) {
    return 68 + 20 * r;
}

void blank_row(int y) {
    bar(205, y, 230, y + 7);
    bar(265, y, 300, y + 7);
    bar(360, y, 445, y + 7);
    bar(510, y, 595, y + 7);
}

// A damaged file may hold any kind; it shows as "?" rather than as a name it isn't.
const char* vehicle_name(std::int16_t vehtype) {
    static const char* const names[] = {"Bike", "Car", "Jeep"};
    if (vehtype < 0 || vehtype > 2) return "?";
    return names[vehtype];
}

void draw_details_table() {
    setfillstyle(SOLID_FILL, 0);
    bar(185, 40, 610, 42);
    bar(185, 60, 610, 62);
    line(185, 40, 185, 560);
    line(610, 40, 610, 560);
    bar(185, 560, 610, 562);
    setfillstyle(SOLID_FILL, 79);
    floodfill(195, 45, 0);
    line(245, 40, 245, 560);
    line(335, 40, 335, 560);
    line(490, 40, 490, 560);
    setcolor(104);
    outtextxy(190, 48, "Sl. No.");
    outtextxy(260, 48, "Vehicle");
    outtextxy(360, 48, "Fuel Consumed");
    outtextxy(500, 48, "Waiting Time");
    for (int y = 80; y <= 560; y += 20) line(185, y, 610, y);
}

} // namespace

void Report_generator::Display_reportpage(int pageno, int items) {
    char label[24];
    char cell[4][24];
    if (items < 0) items = 0;
    if (items > rows_per_page) items = rows_per_page;

    open_report_for_reading();
    repfile.seek(150L * pageno);
    setcolor(104);
    setfillstyle(SOLID_FILL, 15);
    bar(541, 565, 589, 584);
    std::snprintf(label, sizeof label, "Page:%d", pageno + 1);
    outtextxy(543, 570, label);
    setfillstyle(SOLID_FILL, 7);

    for (int r = 0; r < items; r++) {
        int k = rows_per_page * pageno + r;
        int y = row_top(r);
        blank_row(y);
        // A record the run did not save, or one missing from the file, leaves its row empty.
        if (k >= records_to_read() || !read_back_record()) continue;
        std::snprintf(cell[0], sizeof cell[0], "%d", k + 1);
        std::snprintf(cell[1], sizeof cell[1], "%s", vehicle_name(rec.vehtype));
        std::snprintf(cell[2], sizeof cell[2], "%2d Litre(s)", rec.fuel_consumed);
        std::snprintf(cell[3], sizeof cell[3], "%2d sec(s)", rec.waiting_time);
        outtextxy(205, y, cell[0]);
        outtextxy(265, y, cell[1]);
        outtextxy(360, y, cell[2]);
        outtextxy(510, y, cell[3]);
    }
    for (int r = items; r < rows_per_page; r++) blank_row(row_top(r));
    repfile.close();
}

void Report_generator::Display_details() {
    windows details_window;
    cmdbutton closebutton, left, right;

    HideMouse();
    details_window.show(170, 5, 620, 590, "Vehicle Details");
    closebutton.show(places::details_close, "x");
    left.show(places::details_previous, "\x11");
    right.show(places::details_next, "\x10");
    setfillstyle(SOLID_FILL, 15);
    bar(541, 565, 589, 584);
    draw_details_table();

    int page = 0;
    Display_reportpage(0, total_veh < rows_per_page ? total_veh : rows_per_page);
    int rem_vehs = total_veh - rows_per_page;
    ShowMouse();

    while (!closebutton.mouseclick()) {
        if (right.mouseclick()) {
            if (rem_vehs > 0) {
                page++;
                HideMouse();
                Display_reportpage(page, rem_vehs > rows_per_page ? rows_per_page : rem_vehs);
                ShowMouse();
                rem_vehs -= rows_per_page;
            }
        }
        if (left.mouseclick() && page > 0) {
            page--;
            HideMouse();
            Display_reportpage(page, rows_per_page);
            ShowMouse();
            rem_vehs += rows_per_page;
        }
        pc::service();
    }
}

// ---- Fuel consumption graph -------------------------------------------------------------------

namespace {

// The upper end of a bar of `total` litres at one pixel a litre above the axis at row 500. A
// total beyond the top of the screen is cut there; a negative one (a damaged file) lies flat.
int bar_top(int total) {
    int top = 500 - total;
    if (top < 0) return 0;
    if (top > 500) return 500;
    return top;
}

} // namespace

void Report_generator::Display_graph() {
    static const char gstr[3][10] = {"Bikes", "Cars", "Jeeps"};
    cmdbutton returnbutton;
    // 32 bits, as the summary's total.
    std::int32_t bikes_fuel = 0;
    std::int32_t cars_fuel = 0;
    std::int32_t jeeps_fuel = 0;

    HideMouse();
    setfillstyle(SOLID_FILL, 3);
    floodfill(0, 0, 4);
    returnbutton.show(places::graph_return, "Return");

    open_report_for_reading();
    repfile.seek(0);
    for (int i = 0; i < records_to_read() && read_back_record(); i++) {
        auto add = [](std::int32_t& sum) { sum += rec.fuel_consumed; };
        if (rec.vehtype == bike) add(bikes_fuel);
        if (rec.vehtype == car) add(cars_fuel);
        if (rec.vehtype == jeep) add(jeeps_fuel);
    }
    const std::int32_t gval[3] = {bikes_fuel, cars_fuel, jeeps_fuel};

    setcolor(0);
    line(100, 50, 100, 500);
    line(100, 500, 750, 500);
    char value[8];
    for (int y = 475, v = 25; y >= 100; y -= 25, v += 25) {
        line(95, y, 105, y);
        std::snprintf(value, sizeof value, "%d", v);
        outtextxy(70, y - 3, value);
    }
    for (int i = 0; i < 3; i++) {
        int x = 200 + 200 * i;
        setfillstyle(LINE_FILL, 69);
        // A bar cut at the screen's top has no top face to show.
        bar3d(x, 499, x + 100, bar_top(gval[i]), 20, gval[i] > 500 ? 0 : 1);
        outtextxy(x + 50, 525, gstr[i]);
    }
    outtextxy(300, 50, "FUEL CONSUMPTION GRAPH");
    settextstyle(TRIPLEX_FONT, VERT_DIR, 1);
    outtextxy(30, 300, "Litres");
    ShowMouse();

    while (!returnbutton.mouseclick()) pc::service();
    repfile.close();
}
