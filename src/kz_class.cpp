#include "kz_class.h"

// ---- Options, station state and clock ---------------------------------------------------------

// ---- Vehicles ---------------------------------------------------------------------------------

// ---- Station display --------------------------------------------------------------------------

// ---- Report file ------------------------------------------------------------------------------

// ---- Welcome and options screens --------------------------------------------------------------

#include "kz_bitmp.h"
#include "kz_gui.h"
#include "mouseh.h"
#include "platform/graphics.h"
#include "platform/pc.h"

#include <cstdio>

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
    next_button.show(160, 550, 260, 570, "Next");
    exit_button.show(500, 550, 600, 570, "Exit");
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
    closebutton.show(525, 77, 539, 89, "x");
    startbutton.show(170, 370, 250, 390, "Start");
    helpbutton.show(275, 370, 355, 390, "Help");
    exitbutton.show(380, 370, 460, 390, "Exit");
    left.show(360, 168, 375, 180, "\x11");
    right.show(405, 168, 420, 180, "\x10");
    draw_capacity_field();
    outtextxy(375, 145, "Tank");
    outtextxy(360, 155, "Capacity");
    draw_group_frames();
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    draw_group_caption(114, "Pumps");
    draw_group_caption(245, "Hours");
    pump_op[0].showbutton(250, 145);
    pump_op[1].showbutton(250, 175);
    outtextxy(265, 139, "Single Pump");
    outtextxy(265, 169, "Double Pump");
    hour_op[0].showbutton(250, 270);
    hour_op[1].showbutton(250, 300);
    hour_op[2].showbutton(250, 330);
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

} // namespace

int Report_generator::Display_menu() {
    windows menu_window;
    cmdbutton closebutton, summary_button, details_button, graph_button;

    HideMouse();
    menu_window.show(200, 100, 550, 450, "Simulation Reports");
    closebutton.show(533, 102, 549, 115, "x");
    summary_button.show(270, 180, 470, 220, "Summary");
    details_button.show(270, 260, 470, 300, "Vehicle Details");
    graph_button.show(270, 340, 470, 380, "Graph");
    ShowMouse();

    for (;;) {
        if (closebutton.mouseclick()) return 1;
        if (summary_button.mouseclick()) {
            Display_summary();
            return 0;
        }
        if (details_button.mouseclick()) {
            Display_details();
            return 0;
        }
        if (graph_button.mouseclick()) {
            Display_graph();
            return 0;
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
    std::int16_t total_fuel_consumed = 0;
    float total_wait_time = 0.0f;
    float avg_wait_time = 0.0f;
    char msg[6][48];

    HideMouse();
    repfile.open_read("report.dat");
    summarywindow.show(230, 120, 550, 420, "Summary of Events");
    closebutton.show(535, 122, 548, 133, "x");
    setcolor(8);
    rectangle(250, 155, 530, 400);
    setcolor(15);
    rectangle(251, 156, 531, 401);
    setcolor(0);

    repfile.seek(0);
    int records_read = 0;
    for (int i = 0; i < total_veh && read_back_record(); i++) {
        records_read++;
        if (rec.vehtype == bike) total_bikes++;
        if (rec.vehtype == car) total_cars++;
        if (rec.vehtype == jeep) total_jeeps++;
        total_fuel_consumed = static_cast<std::int16_t>(total_fuel_consumed + rec.fuel_consumed);
        total_wait_time += static_cast<float>(rec.waiting_time);
    }
    // With no record there is no average to show; 0.00 stands for "nobody waited".
    if (records_read > 0) avg_wait_time = total_wait_time / static_cast<float>(records_read);

    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    std::snprintf(msg[0], sizeof msg[0], "Total Vehicles: %d", total_veh);
    std::snprintf(msg[1], sizeof msg[1], "Total fuel consumed: %d litre(s)", total_fuel_consumed);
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

    repfile.open_read("report.dat");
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
        // A record missing from the file leaves its row empty.
        if (!read_back_record()) continue;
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
    closebutton.show(604, 7, 619, 19, "x");
    left.show(520, 565, 540, 585, "\x11");
    right.show(590, 565, 610, 585, "\x10");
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
    std::int16_t bikes_fuel = 0;
    std::int16_t cars_fuel = 0;
    std::int16_t jeeps_fuel = 0;

    HideMouse();
    setfillstyle(SOLID_FILL, 3);
    floodfill(0, 0, 4);
    returnbutton.show(650, 550, 710, 580, "Return");

    repfile.open_read("report.dat");
    repfile.seek(0);
    for (int i = 0; i < total_veh && read_back_record(); i++) {
        auto add = [](std::int16_t& sum) {
            sum = static_cast<std::int16_t>(sum + rec.fuel_consumed);
        };
        if (rec.vehtype == bike) add(bikes_fuel);
        if (rec.vehtype == car) add(cars_fuel);
        if (rec.vehtype == jeep) add(jeeps_fuel);
    }
    const std::int16_t gval[3] = {bikes_fuel, cars_fuel, jeeps_fuel};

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
