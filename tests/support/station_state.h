// The station's state as a program starts with it. A program holds one run; a test or
// benchmark process holds many, so it sets this up again before each.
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
