// What the experiment's pictures (summary.png, waiting.png, queue.png) share: their labels, and
// how they tell the configurations apart.
#pragma once

#include "experiments/experiments.h"

#include <string>
#include <vector>

namespace experiments {

// A scale's label at `value`, with as many decimals (up to 3) as its step needs.
std::string tick_label(double value, double step);
// TEXT centred on column x, its top at row y, in the current font and colour.
void centred(int x, int y, const std::string& text);

std::string pumps_text(int pumps);       // "1 pump", "2 pumps"
std::string passrate_text(int passrate); // "120 passes/s"

// The parts of a configuration that differ between the configurations of a picture label each
// of them; the parts all share go into the picture's caption.
struct labelling {
    bool pumps = false, hour = false, capacity = false, start = false, passrate = false;
};
labelling varying(const std::vector<configuration>& configs);

// The parts all configurations share, in words ("peak hour, 200 litres, from 10:00:00, 120
// passes/s"), then `runs`.
std::string caption(const std::vector<configuration>& configs, const labelling& l,
                    const std::string& runs);
// "20 runs each", "18 to 20 runs", "no runs".
std::string runs_text(const std::vector<int>& runs);

} // namespace experiments
