// KZ_MAIN: the program's entry, the run sequence and the simulation loop.
#pragma once

#include "kz_class.h"

// The program's entry, called by app/ once the machine is ready.
void kz_main();

// The run screen: the status bar and its captions, then the lanes and pumps.
void draw_run_screen(const Options& option, pump& t);

// The simulation run: arrival timing, report.dat opened, the single- or double-pump loop
// until the tank is empty or a key is pressed, report.dat cut to the run's records and on
// the disk, and the queued vehicles deleted.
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

// ---- Observing a run ------------------------------------------------------------------------

// Sees what happens in a simulation run, for studies of the station (many seeded runs and
// their queueing figures). It only watches: nothing it is told changes what the run draws or
// writes. Clock values are the run clock's (run_clock). None is installed in a normal run.
class run_observer {
  public:
    virtual ~run_observer() = default;
    // The run begins with these options (the tank still full): the first pass comes next.
    virtual void run_started(const Options& option, std::int16_t now) = 0;
    // A vehicle has joined pump `pump`'s queue (1 or 2).
    virtual void arrived(const vehicle& v, int pump, std::int16_t now) = 0;
    // The queues had no room (one pump: its queue; two: both): the arrival was turned away.
    virtual void turned_away(std::int16_t now) = 0;
    // v has stood still behind the pump for the first time, and the station's waiting clock
    // has started: `now` is the reading it keeps as v's wait_start.
    virtual void waiting_started(const vehicle& v, int pump, std::int16_t now) = 0;
    // The service of v has begun at its pump, and `logged` is the record just written for it.
    virtual void service_started(const vehicle& v, const record& logged, int pump,
                                 std::int16_t now) = 0;
    // The service just started has emptied the tank: the loop ends at its next test.
    virtual void tank_emptied(std::int16_t now) = 0;
    // The service of v is over: it leaves its pump.
    virtual void service_ended(const vehicle& v, int pump, std::int16_t now) = 0;
    // v has driven off the screen: it is out of the station. (It needs 70 passes; the next
    // vehicle of its lane cannot leave the pump sooner, since it needs 110 to drive up.)
    virtual void departed(const vehicle& v, int pump, std::int16_t now) = 0;
    // The loop has ended; `still_queued` vehicles were on the lanes without having been served.
    virtual void run_ended(int still_queued, std::int16_t now) = 0;
};

// Installs the observer of the following runs; nullptr (the default) removes it.
void set_run_observer(run_observer* observer);
