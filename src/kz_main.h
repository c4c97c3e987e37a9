// KZ_MAIN: the program's entry, the run sequence and the simulation loop.
#pragma once

#include "kz_class.h"

// The program's entry, called by the machine once it is ready (platform/entry.cpp).
void kz_main();

// Run sequence steps 7 and 8: the status bar and its captions, then the lanes and pumps.
void draw_run_screen(const Options& option, pump& t);

// The simulation run: arrival timing, report.dat opened, the single- or double-pump loop
// until the tank is empty or a key is pressed, and the queued vehicles deleted.
void simulation_run(const Options& option, Report_generator& report_gen);
