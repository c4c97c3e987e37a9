// The program's settings, as the entry read them (from the environment and the command line)
// before any back end started: the window, the headless machine, the page and the experiments
// take them from here and read no variable of their own.
#pragma once

#include <optional>
#include <string>

namespace platform {

// How the window scales the screen to its size.
//   sharp    every whole factor exactly; between them the picture is enlarged by the largest
//            whole factor and then filtered to the window's size, so that every pixel line
//            stays one even line; below 1x each window pixel averages the screen pixels it
//            covers, so that no line disappears (the default)
//   nearest  every window pixel shows the one screen pixel under its centre
//   integer  only whole factors, centred with black around (below 1x: as sharp)
enum class scale_mode { sharp, nearest, integer };

struct settings {
    // The data directory (pictures, stroked fonts, icons); empty: the one found beside the
    // executable (see data_dir).
    std::string data_dir;
    // Simulation passes a second of the window's and the page's station, and of a scripted
    // run whose script sets none.
    int pass_rate = 120;
    // The seed of every run in place of the calendar's (the window and the page); none: the
    // calendar's.
    std::optional<unsigned> seed;
    scale_mode scale = scale_mode::sharp;
    // Started from the desktop's menu: the files go where a desktop keeps them.
    bool desktop = false;
    // A batch tells on standard error how long it took and how much memory its runs used.
    bool batch_times = false;
};

// The settings in force: those last handed over, else the defaults above.
const settings& current_settings();
void use_settings(const settings& s);

} // namespace platform
