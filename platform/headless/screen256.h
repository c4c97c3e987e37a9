// The graphics start-up every in-process user of the headless machine shares (tests,
// benchmarks, fuzzers, the experiments' chart): the machine started, the Screen256 driver
// installed and graphics entered as the station enters them.
#pragma once

#include "platform/headless/headless_machine.h"

namespace headless {

// Installs the Screen256 driver and calls initgraph with the station's driver directory, on
// whichever back end is in force (a benchmark of the window uses it too), so the screen, the
// palette and the drawing settings are those a run of the station begins with.
void enter_graphics();

// Starts the headless machine with `cfg`, then enter_graphics().
void start_graphics(const config& cfg = {});

} // namespace headless
