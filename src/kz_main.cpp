#include "kz_main.h"

#include "kz_bitmp.h"
#include "kz_gui.h"
#include "mouseh.h"
#include "platform/machine/graphics.h"
#include "platform/machine/keyboard_buffer.h"
#include "platform/machine/pc.h"

// The program's two static objects, in this order: repfile is destroyed first, vb second.
vbitmaps vb;
file_stream repfile;

// ---- Simulation loop --------------------------------------------------------------------------

vehicle* Q1[5];
vehicle* Q2[5];
std::int16_t no_veh = 0;
std::int16_t no_veh2 = 0;
vehicle* depart_veh = nullptr;
vehicle* depart_veh2 = nullptr;
std::int16_t depart_veh_present = 0;
std::int16_t depart_veh_present2 = 0;

void draw_run_screen(const Options& option, pump& t) {
    setfillstyle(SOLID_FILL, 138);
    bar(5, 510, 795, 590);
    setcolor(15);
    line(5, 510, 795, 510);
    line(5, 510, 5, 590);
    setcolor(222);
    outtextxy(300, 520, "Total Vehicles:");
    outtextxy(300, 550, "Fuel Remaining:");
    t.showpump(option.no_of_pumps);
}

int arrival_lane(int no_veh, int no_veh2) {
    if (no_veh < 5 && no_veh <= no_veh2) return 1;
    if (no_veh2 < 5) return 2;
    return 0;
}

namespace {

run_observer* observer = nullptr;

constexpr int queue_places = 5;

// One pump's lane: its queue, its leaving vehicle and its pump's service state.
struct lane {
    vehicle** Q;
    std::int16_t& count;
    vehicle*& depart;
    std::int16_t& depart_present;
    std::int16_t& fill_present;
    std::int16_t& service_end;
    int row;
    void (vehicle::*serve_status)();
    int pump() const { return row == 120 ? 1 : 2; }
};

lane lane1() {
    return {Q1,
            no_veh,
            depart_veh,
            depart_veh_present,
            fill_veh_present,
            fill_time,
            120,
            &vehicle::Print_Serve_status};
}
lane lane2() {
    return {Q2,
            no_veh2,
            depart_veh2,
            depart_veh_present2,
            fill_veh_present2,
            fill_time2,
            330,
            &vehicle::Print_Serve_status2};
}

struct arrivals {
    std::int16_t mintime;
    std::int16_t next_veh_time;
};

std::int16_t mintime_for(hour_type hour) {
    switch (hour) {
    case peak_hour: return 5;
    case moderate_hour: return 10;
    case offpeak_hour: return 15;
    }
    return 5;
}

void turn_away() {
    if (observer) observer->turned_away(run_clock());
}

void join_queue(lane& l) {
    vehicle* v = create_random_vehicle(l.row);
    if (v == nullptr) { // no room for it in memory: turned away like a full queue
        turn_away();
        return;
    }
    l.Q[l.count] = v;
    l.count = static_cast<std::int16_t>(l.count + 1);
    if (observer) observer->arrived(*v, l.pump(), run_clock());
}

void draw_next_gap(arrivals& a) {
    auto rand_time = static_cast<std::int16_t>(pc::rand() % 5 + a.mintime);
    a.next_veh_time = clock_add(run_clock(), rand_time);
}

void single_pump_arrival(arrivals& a, lane& l1) {
    if (!moment_reached(run_clock(), a.next_veh_time)) return;
    if (l1.count < queue_places) {
        join_queue(l1);
    } else {
        turn_away(); // nothing made, nothing logged
    }
    draw_next_gap(a);
}

void double_pump_arrival(arrivals& a, lane& l1, lane& l2) {
    if (!moment_reached(run_clock(), a.next_veh_time)) return;
    switch (arrival_lane(l1.count, l2.count)) {
    case 1: join_queue(l1); break;
    case 2: join_queue(l2); break;
    default: turn_away(); break; // both queues full
    }
    draw_next_gap(a);
}

void move_queue(lane& l) {
    for (std::int16_t curr_veh = 0; curr_veh < l.count; ++curr_veh) {
        vehicle& v = *l.Q[curr_veh];
        if (observer == nullptr) {
            v.shownext(curr_veh);
            continue;
        }
        // The waiting clock starts inside shownext; its flag tells when it just has.
        const bool was_waiting = v.wait_flag != 0;
        v.shownext(curr_veh);
        if (!was_waiting && v.wait_flag != 0)
            observer->waiting_started(v, l.pump(), static_cast<std::int16_t>(v.wait_start));
    }
}

void move_leaving(lane& l) {
    if (l.depart_present != 1) return;
    l.depart->shownext(-1);
    if (l.depart->xpos >= 690) {
        setfillstyle(SOLID_FILL, 0);
        bar(690, l.row, 800, l.row + 68);
        l.depart_present = 0;
        if (observer) observer->departed(*l.depart, l.pump(), run_clock());
        delete l.depart;
    }
}

// Fires at the first pass at or after refresh_time, so that a pass that comes late (or a clock
// that moved on during preparation) delays the refresh instead of losing it; refresh_time then
// moves to the next clock second, so the panes are drawn at most once a second.
bool refresh_due() {
    return moment_reached(run_clock(), static_cast<std::int16_t>(refresh_time));
}

void refresh_pane(lane& l) {
    if (l.fill_present == 1) (l.Q[0]->*l.serve_status)();
}

void next_refresh() {
    refresh_time = sign_extend(clock_add(run_clock(), 1));
}

void start_service(lane& l, Report_generator& report_gen) {
    if (l.count > 0 && l.Q[0]->xpos == 550) {
        // Both pumps can start in the pass that empties the tank: the second takes nothing.
        const bool had_fuel = Options::tank_capacity > 0;
        // Logged after Start_consuming, which fixes the litres and the end of the waiting.
        l.Q[0]->Start_consuming();
        report_gen.Add_record(l.Q[0]);
        if (observer) {
            observer->service_started(*l.Q[0], rec, l.pump(), run_clock());
            if (had_fuel && Options::tank_capacity == 0) observer->tank_emptied(run_clock());
        }
    }
}

void end_service(lane& l) {
    if (l.fill_present != 1 || !moment_reached(run_clock(), l.service_end)) return;
    l.depart = l.Q[0];
    l.depart_present = 1;
    l.fill_present = 0;
    if (observer) observer->service_ended(*l.depart, l.pump(), run_clock());
    for (int j = 0; j <= l.count - 2; ++j) l.Q[j] = l.Q[j + 1];
    l.count = static_cast<std::int16_t>(l.count - 1);
}

// The key that ends a run stays unread.
bool run_goes_on() {
    return Options::tank_capacity > 0 && !pc::kbhit();
}

void single_pump_loop(arrivals& a, Report_generator& report_gen) {
    lane l1 = lane1();
    while (run_goes_on()) {
        single_pump_arrival(a, l1);
        move_queue(l1);
        move_leaving(l1);
        if (refresh_due()) {
            refresh_pane(l1);
            Print_Station_status();
            next_refresh();
        }
        start_service(l1, report_gen);
        end_service(l1);
    }
}

void double_pump_loop(arrivals& a, Report_generator& report_gen) {
    lane l1 = lane1();
    lane l2 = lane2();
    while (run_goes_on()) {
        double_pump_arrival(a, l1, l2);
        move_queue(l1);
        move_queue(l2);
        move_leaving(l1);
        move_leaving(l2);
        if (refresh_due()) {
            refresh_pane(l1);
            refresh_pane(l2);
            Print_Station_status();
            next_refresh();
        }
        start_service(l1, report_gen);
        start_service(l2, report_gen);
        end_service(l1);
        end_service(l2);
    }
}

// The vehicles still queued, and one still driving off, which would otherwise be lost.
void clear_lane(lane& l) {
    for (int j = 0; j < l.count; ++j) delete l.Q[j];
    l.count = 0;
    if (l.depart_present == 1) delete l.depart;
    l.depart_present = 0;
}

} // namespace

void set_run_observer(run_observer* o) {
    observer = o;
}

void simulation_run(const Options& option, Report_generator& report_gen) {
    start_run_clock();
    arrivals a{mintime_for(option.hour), 0};
    a.next_veh_time = run_clock(); // the first vehicle comes in the first pass
    open_report_for_run();
    refresh_time = sign_extend(run_clock());
    if (observer) observer->run_started(option, run_clock());

    if (option.no_of_pumps == 1) {
        single_pump_loop(a, report_gen);
    } else if (option.no_of_pumps == 2) {
        double_pump_loop(a, report_gen);
    }
    end_report_for_run();

    // What is still on the lanes leaves no record; the screen stays as it is.
    lane l1 = lane1();
    lane l2 = lane2();
    if (observer) { // a lane's head may be in service: served, though still on its lane
        auto unserved = [](const lane& l) { return l.count - (l.fill_present == 1 ? 1 : 0); };
        observer->run_ended(unserved(l1) + unserved(l2), run_clock());
    }
    clear_lane(l1);
    clear_lane(l2);
}

// ---- Program entry and run sequence -----------------------------------------------------------

namespace {

// The graphics driver's own directory; the machine maps it to the program's data directory.
constexpr const char* driver_dir = "c:\\gfx";

// The Screen256 driver always runs in its 800 x 600, 256-colour mode (mode 3).
int DetectScreen256() {
    return 3;
}

void show_help_screen() {
    cmdbutton returnbutton;
    HideMouse();
    drawbmp("kz_help.bmp", 35, 55);
    returnbutton.show(places::help_return, "Return");
    ShowMouse();
    while (!returnbutton.mouseclick()) pc::service();
}

// Until "Start" is clicked: the options dialog, with the help screen after each "Help".
void set_up(Options& option) {
    std::int16_t option_chosen = 4;
    while (option_chosen != 1) {
        option_chosen = static_cast<std::int16_t>(option.Get_options());
        if (option_chosen == 2) show_help_screen();
        if (option_chosen == 0) {
            closegraph();
            pc::exit(0);
        }
    }
}

void show_tank_empty_notice() {
    static const int triangle[8] = {300, 260, 280, 300, 320, 300, 300, 260};
    windows infowindow;
    cmdbutton okbutton;
    int a[8];

    infowindow.show(250, 225, 550, 350, "Information");
    for (int i = 0; i < 8; i++) a[i] = triangle[i];
    setfillstyle(SOLID_FILL, 14);
    fillpoly(4, a);
    outtextxy(300, 290, "!");
    outtextxy(350, 275, "Tank is empty");
    okbutton.show(places::notice_ok, "Ok");
    ShowMouse();
    while (!okbutton.mouseclick()) pc::service();
}

void run_sequence(int& Gd, int& Gm) {
    InitMouse();
    ShowMouse();
    Options option;
    no_veh = 0;
    no_veh2 = 0;
    depart_veh_present = 0;
    depart_veh_present2 = 0;
    option.welcome();
    set_up(option);

    cleardevice();
    HideMouse(); // and hidden for the whole run
    pc::randomize();
    vb.initveh();
    cleardevice();
    pump t;
    draw_run_screen(option, t);
    Report_generator report_gen;
    // Only a key pressed during the run ends it: keys typed on the set-up screens are dropped.
    platform::clear_keys();
    simulation_run(option, report_gen);

    // Back to the mode's default palette for the notice and the reports.
    closegraph();
    initgraph(&Gd, &Gm, driver_dir);
    if (Options::tank_capacity == 0) show_tank_empty_notice();
    repfile.close();

    while (report_gen.Display_menu() != 1) {
    }
}

} // namespace

void kz_main() {
    int Gd = DETECT;
    int Gm = 0;
    installuserdriver("Screen256", DetectScreen256);
    initgraph(&Gd, &Gm, driver_dir);
    run_sequence(Gd, Gm);
    closegraph();
    // The handler is never wanted again: a reset of the driver removes it, so that no mouse
    // event reaches it once the program has ended.
    ResetMouse();
}
