#include "kz_main.h"

#include "kz_bitmp.h"

// The program's two static objects, in this order: repfile is destroyed first, vb second.
vbitmaps vb;
file_stream repfile;

// ---- Simulation loop --------------------------------------------------------------------------

// ---- Program entry and run sequence -----------------------------------------------------------

#include "kz_gui.h"
#include "mouseh.h"
#include "platform/graphics.h"
#include "platform/pc.h"

// The lanes' queue counts and departure flags of the simulation loop, cleared before the run.
extern std::int16_t no_veh;
extern std::int16_t no_veh2;
extern std::int16_t depart_veh_present;
extern std::int16_t depart_veh_present2;

namespace {

// The graphics driver's own directory; the machine maps it to the program's data directory.
constexpr const char* driver_dir = "d:\\tc";

// The Svga256 driver always runs in its 800 x 600, 256-colour mode.
int DetectVGA256() {
    return 3;
}

void show_help_screen() {
    cmdbutton returnbutton;
    HideMouse();
    drawbmp("kz_help.bmp", 35, 55);
    returnbutton.show(350, 500, 420, 520, "Return");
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
    okbutton.show(375, 320, 425, 340, "Ok");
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
    installuserdriver("Svga256", DetectVGA256);
    initgraph(&Gd, &Gm, driver_dir);
    run_sequence(Gd, Gm);
    closegraph();
    // The handler is never wanted again: a reset of the driver removes it, so that no mouse
    // event reaches it once the program has ended.
    ResetMouse();
}
