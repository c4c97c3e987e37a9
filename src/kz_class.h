// KZ_CLASS: the station's options and state with the clock, the vehicles, the station display,
// the welcome and options screens, the report file and the report screens.
#pragma once

#include "platform/file_stream.h"

#include <cstdint>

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
    void shownext(int pos);
    void Start_consuming();
    void Print_Serve_status();
    void Print_Serve_status2();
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

class Report_generator {
  public:
    void Display_summary();
    void Display_reportpage(int pageno, int items);
    void Display_graph();
    void Display_details();
    void Add_record(vehicle* v);
    int Display_menu();
};
