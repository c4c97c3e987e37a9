// What the experiment's pictures (summary.png, waiting.png, queue.png) share: their labels, and
// how they tell the configurations apart.
#pragma once

#include "experiments/drawing.h"
#include "experiments/experiments.h"

#include <string>
#include <vector>

namespace experiments {

// The pictures' colours of the screen's palette: the station's graph's background around white
// panels, on which every line is drawn in a colour that stands out from white by 3 to 1 or more
// (the contrast ratio of their relative luminances); the axes black.
constexpr int background_colour = 3, panel_colour = 15, axis_colour = 0;
constexpr int interval_colour = 12;
// One colour a configuration sharing a panel, in turn.
constexpr int curve_colours[] = {1, 4, 2, 5, 6, 8};

// summary.png: the mean waiting of each configuration as bars.
drawing chart_drawing(const std::vector<summary_row>& rows);

// A scale's label at `value`, with as many decimals (up to 3) as its step needs.
std::string tick_label(double value, double step);

std::string pumps_text(int pumps);       // "1 pump", "2 pumps"
std::string passrate_text(int passrate); // "120 passes/s"

// The parts of a configuration that differ between the configurations of a picture label each
// of them; the parts all share go into the picture's caption.
struct labelling {
    bool pumps = false, hour = false, capacity = false, start = false, passrate = false;
};
labelling varying(const std::vector<configuration>& configs);
// The parts of the configuration that label it, in words ("2 pumps, moderate, 200 L"), or in
// short ones ("2P mod 200"; P: pumps, mod: moderate, off: off-peak).
std::string long_label(const configuration& c, const labelling& l);
std::string short_label(const configuration& c, const labelling& l);

// The parts all configurations share, in words ("peak hour, 200 litres, from 10:00:00, 120
// passes/s"), then `runs`.
std::string caption(const std::vector<configuration>& configs, const labelling& l,
                    const std::string& runs);
// "20 runs each", "18 to 20 runs", "no runs".
std::string runs_text(const std::vector<int>& runs);

} // namespace experiments
