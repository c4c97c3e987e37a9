// KZ_CLASS: the station's options and state with the clock, the vehicles, the station display,
// the welcome and options screens, the report file and the report screens.
#pragma once

#include "platform/machine/file_stream.h"

#include <cstdint>
#include <new>
#include <span>

// ---- Options, station state and clock ---------------------------------------------------------

enum hour_type : std::int16_t { peak_hour = 0, offpeak_hour = 1, moderate_hour = 2 };

class Options {
  public:
    std::int16_t no_of_pumps;
    hour_type hour;
    // Before the run: the capacity chosen; from the start of the run: the fuel left.
    static std::int16_t tank_capacity;

    Options();
    void welcome();
    int Get_options();
};

// Clock values are whole seconds since midnight, 16-bit signed; all arithmetic on them wraps.
std::int16_t current_time();

extern std::int16_t fill_time;         // service end at pump 1
extern std::int16_t fill_time2;        // service end at pump 2
extern std::int16_t total_veh;         // vehicles whose service has started (= records written)
extern std::int16_t fill_veh_present;  // 1 while pump 1 serves a vehicle
extern std::int16_t fill_veh_present2; // 1 while pump 2 serves a vehicle
extern std::uint32_t refresh_time;     // next status refresh, a clock value sign-extended

// Clock-value arithmetic in 16 bits. A moment has come when the 16-bit difference now - moment
// is not negative, which stays true across the clock's wrap from 32767 to -32768.
std::int16_t clock_add(std::int16_t moment, int seconds);
bool moment_reached(std::int16_t now, std::int16_t moment);
std::uint32_t sign_extend(std::int16_t clock_value);

// The clock as a run sees it: current_time carried over midnight. At midnight current_time
// falls from 20894 back to 0; the run clock instead goes on counting, so that every moment set
// before midnight (arrivals, service ends, refreshes, waiting clocks) still comes in its turn.
// A run starts it once; every clock reading during the run goes through run_clock.
void start_run_clock();
std::int16_t run_clock();

// ---- Vehicles ---------------------------------------------------------------------------------

enum veh_type : std::int16_t { bike = 0, car = 1, jeep = 2 };

class vehicle {
  public:
    unsigned char* veh_bitmap; // borrowed from vb
    std::uint32_t wait_start;
    std::uint32_t wait_stop;
    std::int16_t wait_flag;
    veh_type cveh;
    float fuel_consumed;
    std::int16_t xpos;
    std::int16_t ypos;

    vehicle();
    // Vehicles are deleted through vehicle*; this destroys each as the kind it was made as.
    static void operator delete(vehicle* p, std::destroying_delete_t);
    void shownext(int pos);
    void Start_consuming();
    void Print_Serve_status();
    void Print_Serve_status2();

  protected:
    // A vehicle of KIND entering at the left of row YP: the picture of one of its MODELS, then
    // the litres it takes, LEAST to LEAST + SPREAD - 1, each drawn by the PC's rand in that order.
    vehicle(veh_type kind, std::span<unsigned char* const> models, int least, int spread, int yp);
};

class twowheeler : public vehicle {
  public:
    explicit twowheeler(int yp);
};
class fourwheeler1 : public vehicle {
  public:
    explicit fourwheeler1(int yp);
};
class fourwheeler2 : public vehicle {
  public:
    explicit fourwheeler2(int yp);
};

// Null when the vehicle cannot be allocated: the arrival is then turned away.
vehicle* create_random_vehicle(int row);

// ---- Station display --------------------------------------------------------------------------

class pump {
  public:
    void showpump(int pumps);
};

void Print_Station_status();

// ---- Report file and report screens -----------------------------------------------------------

class record {
  public:
    std::int16_t vehtype;
    std::int16_t fuel_consumed;
    std::int16_t waiting_time;
};

extern record rec;
extern file_stream repfile; // defined with vb in KZ_MAIN, which fixes their order

// The records of this run that were written to report.dat and reached the disk: total_veh
// while the file takes them, fewer once it cannot. The reports read at most this many, so that they
// never show what an earlier run left in the file.
extern std::int16_t records_saved;

// Opens report.dat for the run (read and write, created if missing, position 0; only a
// regular file, never through a link), takes the run's lock on it and empties it: from then on
// it holds this run's records and nothing else. A failure is reported once on standard error
// and in a lasting note; so is a file that another fuelsim holds, which this run leaves alone.
// Either way the run goes on without its log.
void open_report_for_run();
// The end of the run's writing: repfile closed, the file cut to the records saved and on the
// disk. Called at the run's end and, at the latest, as the program ends, however it ends
// through exit (a key, an empty tank, a closed window, a signal); more calls change nothing.
void end_report_for_run();
// Lets go of the run's report.dat (its lock, the reports' file) before the next run of a
// process that holds many, such as a test's; the program's own run keeps it to the end.
void release_report_for_run();
// repfile opened read only on the run's own file for a report, whatever became of the name
// (nothing to read when the run had no file); a name that no longer leads to it is told.
void open_report_for_reading();

class Report_generator {
  public:
    void Display_summary();
    void Display_reportpage(int pageno, int items);
    void Display_graph();
    void Display_details();
    void Add_record(vehicle* v);
    int Display_menu();
};
