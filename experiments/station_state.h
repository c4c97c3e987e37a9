// The station's state as a program starts with it. A program holds one run; a batch's worker, a
// test or a benchmark holds many, so it sets this up again before each. The rest of the program's
// state is set by each run itself: the machine by its start, the screen, the mouse and the clock
// by the station's start-up, the queues and the departing vehicles before they are read.
#pragma once

#include "kz_class.h"
#include "kz_main.h"
#include "platform/machine/notices.h"

inline void reset_station_state() {
    release_report_for_run();
    fill_time = fill_time2 = 0;
    total_veh = 0;
    records_saved = 0;
    platform::set_lasting_note("");
    fill_veh_present = fill_veh_present2 = 0;
    refresh_time = 0;
    no_veh = no_veh2 = 0;
    depart_veh_present = depart_veh_present2 = 0;
}
