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

// The lanes' state, shared with the run sequence, which empties the lanes before the run.
extern vehicle* Q1[5];
extern vehicle* Q2[5];
extern std::int16_t no_veh;
extern std::int16_t no_veh2;
extern vehicle* depart_veh;
extern vehicle* depart_veh2;
extern std::int16_t depart_veh_present;
extern std::int16_t depart_veh_present2;

// The lane a double-pump arrival joins, from the queue counts: 1 or 2, or 0 when both queues
// are full and the vehicle is turned away.
int arrival_lane(int no_veh, int no_veh2);
