#include "experiments/chart_style.h"

#include <algorithm>
#include <cmath>

namespace experiments {

std::string tick_label(double value, double step) {
    int decimals = 0;
    while (decimals < 3 && std::fabs(step * std::pow(10.0, decimals) -
                                     std::round(step * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    return fixed(value, decimals);
}

std::string pumps_text(int pumps) {
    return std::to_string(pumps) + (pumps == 1 ? " pump" : " pumps");
}

std::string passrate_text(int passrate) {
    return std::to_string(passrate) + " passes/s";
}

labelling varying(const std::vector<configuration>& configs) {
    labelling l;
    for (const auto& c : configs) {
        l.pumps |= c.pumps != configs[0].pumps;
        l.hour |= c.hour != configs[0].hour;
        l.capacity |= c.capacity != configs[0].capacity;
        l.start |= c.start != configs[0].start;
        l.passrate |= c.passrate != configs[0].passrate;
    }
    return l;
}

std::string long_label(const configuration& c, const labelling& l) {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (l.pumps) add(pumps_text(c.pumps));
    if (l.hour) add(hour_name(c.hour));
    if (l.capacity) add(std::to_string(c.capacity) + " L");
    if (l.start) add(clock_text(c.start).substr(0, 5));
    if (l.passrate) add(passrate_text(c.passrate));
    return text.empty() ? "all runs" : text;
}

std::string short_label(const configuration& c, const labelling& l) {
    static const char* const hours[] = {"peak", "off", "mod"}; // by hour_type
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    if (l.pumps) add(std::to_string(c.pumps) + "P");
    if (l.hour) add(hours[c.hour]);
    if (l.capacity) add(std::to_string(c.capacity));
    if (l.start) add(clock_text(c.start).substr(0, 5));
    if (l.passrate) add(std::to_string(c.passrate) + "/s");
    return text;
}

std::string caption(const std::vector<configuration>& configs, const labelling& l,
                    const std::string& runs) {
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
    if (runs.empty()) return "no runs";
    const auto [least, most] = std::minmax_element(runs.begin(), runs.end());
    return *least == *most ? std::to_string(*least) + " runs each"
                           : std::to_string(*least) + " to " + std::to_string(*most) + " runs";
}

} // namespace experiments
