/*
 * Puts configurations and run counts into words for the pictures: varying flags the parts that
 * differ, and caption spells out the unflagged ones, so its flags must come from the same list.
 */
#include "experiments/chart_style.h"

#include "platform/machine/graphics.h"

#include <algorithm>
#include <cmath>

namespace experiments {

std::string tick_label(double value, double step) {
    int decimals = 0;
    // A step of 2.5 is not whole at 0 decimals but is at 1, so its labels get one; 1e-6 absorbs
    // rounding in the product.
    while (decimals < 3 && std::fabs(step * std::pow(10.0, decimals) -
                                     std::round(step * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    return fixed(value, decimals);
}

void centred(int x, int y, const std::string& text) {
    outtextxy(x - textwidth(text.c_str()) / 2, y, text.c_str());
}

std::string pumps_text(int pumps) {
    return std::to_string(pumps) + (pumps == 1 ? " pump" : " pumps");
}

std::string passrate_text(int passrate) {
    return std::to_string(passrate) + " passes/s";
}

labelling varying(const std::vector<configuration>& configs) {
    labelling l;
    // Comparing with the first is enough, since parts that all equal it equal each other; an empty
    // list leaves the flags false.
    for (const auto& c : configs) {
        l.pumps |= c.pumps != configs[0].pumps;
        l.hour |= c.hour != configs[0].hour;
        l.capacity |= c.capacity != configs[0].capacity;
        l.start |= c.start != configs[0].start;
        l.passrate |= c.passrate != configs[0].passrate;
    }
    return l;
}

std::string caption(const std::vector<configuration>& configs, const labelling& l,
                    const std::string& runs) {
    // The list must not be empty; its first entry speaks for all in the unflagged parts.
    const configuration& c = configs[0];
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (!l.pumps) add(pumps_text(c.pumps));
    if (!l.hour) add(std::string(hour_name(c.hour)) + " hour");
    if (!l.capacity) add(std::to_string(c.capacity) + " litres");
    if (!l.start) add("from " + clock_text(c.start));
    if (!l.passrate) add(passrate_text(c.passrate));
    add(runs);
    return text;
}

std::string runs_text(const std::vector<int>& runs) {
    // An empty list has no least or most to dereference below.
    if (runs.empty()) return "no runs";
    const auto [least, most] = std::minmax_element(runs.begin(), runs.end());
    return *least == *most ? std::to_string(*least) + " runs each"
                           : std::to_string(*least) + " to " + std::to_string(*most) + " runs";
}

} // namespace experiments
