// The experiment's chart, in the style of the station's fuel consumption graph: 3-D bars over
// a vertical scale on the background colour 3, the bars on a white panel, axes and labels in
// colour 0 in the 8 x 8 font, the caption of the scale written upwards. Each bar is a
// configuration's mean waiting; a red line with end marks across it is the 95 % confidence
// interval.
#include "experiments/chart_style.h"
#include "experiments/experiments.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace experiments {

namespace {

constexpr int axis_left = 100, axis_right = 750, axis_bottom = 500, axis_top = 50;
constexpr int tick_rows = 25; // pixels between two ticks, 16 ticks up to row 100
constexpr int ticks = 16;

// The smallest step of 1, 2, 2.5 or 5 times a power of ten with which 16 ticks reach `top`.
double tick_step(double top) {
    // With no bars, or only zero means, log10 below would have no finite result; any positive step
    // will do then.
    if (top <= 0) return 1;
    double step = top / ticks;
    double power = std::pow(10.0, std::floor(std::log10(step)));
    // A top of 70 gives 4.375 a tick, so 5 is taken and the scale ends at 80; a top of 96 gives 6,
    // which needs the 10. The tolerance keeps a rounding error from pushing an exact fit, such as
    // 32 with step 2, on to the next multiple.
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * power >= step * (1 - 1e-9)) return m * power;
    return 10 * power;
}

std::vector<std::string> bar_label(const configuration& c, const labelling& l) {
    std::vector<std::string> lines;
    if (l.pumps) lines.push_back(pumps_text(c.pumps));
    if (l.hour) lines.push_back(hour_name(c.hour));
    if (l.capacity) lines.push_back(std::to_string(c.capacity) + " L");
    if (l.start) lines.push_back(clock_text(c.start));
    if (l.passrate) lines.push_back(std::to_string(c.passrate) + "/s");
    return lines;
}

// The configurations of the bars, and their runs.
std::vector<configuration> configs_of(const std::vector<summary_row>& rows) {
    std::vector<configuration> configs;
    for (const auto& r : rows) configs.push_back(r.config);
    return configs;
}
std::vector<int> runs_of(const std::vector<summary_row>& rows) {
    std::vector<int> runs;
    for (const auto& r : rows) runs.push_back(r.replications);
    return runs;
}

} // namespace

drawing chart_drawing(const std::vector<summary_row>& rows) {
    drawing d;
    d.box(0, 0, 799, 599, background_colour);
    d.box(axis_left, axis_top, axis_right, axis_bottom, panel_colour);

    // Each bar's mean waiting and its interval, as the summary has them.
    std::vector<figure_estimate> waiting;
    for (const auto& r : rows) {
        const figure_estimate* e = r.find("waiting_mean_s");
        waiting.push_back(e != nullptr ? *e : figure_estimate{});
    }
    double top = 0;
    for (const auto& w : waiting)
        top = std::max(top, w.has_interval ? std::max(w.high, w.mean) : w.mean);
    double step = tick_step(top);
    double pixels_per_second = tick_rows / step;
    auto row_of = [&](double seconds) {
        int y = axis_bottom - static_cast<int>(std::lround(seconds * pixels_per_second));
        return std::clamp(y, axis_top, axis_bottom);
    };

    d.line(axis_left, axis_top, axis_left, axis_bottom, 0);
    d.line(axis_left, axis_bottom, axis_right, axis_bottom, 0);
    for (int i = 1; i <= ticks; ++i) {
        int y = axis_bottom - tick_rows * i;
        d.line(axis_left - 5, y, axis_left + 5, y, 0);
        std::string label = tick_label(step * i, step);
        d.text(axis_left - 8 - drawing::text_width(label), y - 3, label, 0);
    }

    labelling l = rows.empty() ? labelling{} : varying(configs_of(rows));
    int n = static_cast<int>(rows.size());
    int slot = n > 0 ? (axis_right - axis_left - 20) / n : 0;
    int width = std::max(2, slot * 3 / 5);
    int depth = std::min(20, width / 4);
    std::size_t longest = 0;
    for (const auto& r : rows)
        for (const auto& line_text : bar_label(r.config, l))
            longest = std::max(longest, line_text.size());
    bool upright = static_cast<int>(longest) * 8 > slot - 4;

    for (int i = 0; i < n; ++i) {
        const summary_row& r = rows[static_cast<std::size_t>(i)];
        const figure_estimate& w = waiting[static_cast<std::size_t>(i)];
        int centre = axis_left + 20 + slot * i + slot / 2;
        int left = centre - width / 2;
        int bar_top = row_of(w.mean);
        d.bar3d(left, axis_bottom - 1, left + width, bar_top, depth, 0, 69, drawing::fill::hatched);

        if (w.has_interval) {
            int high = row_of(w.high), low = row_of(std::max(0.0, w.low));
            int cap = std::max(2, width / 6);
            d.line(centre, low, centre, high, interval_colour, true);
            d.line(centre - cap, high, centre + cap, high, interval_colour, true);
            d.line(centre - cap, low, centre + cap, low, interval_colour, true);
        }
        std::string value = fixed(w.mean, 1);
        int above = w.has_interval ? std::min(bar_top - depth, row_of(w.high)) : bar_top - depth;
        if (slot >= 48)
            d.text(centre, std::max(axis_top - 12, above - 12), value, 0, drawing::align::centre);

        auto lines = bar_label(r.config, l);
        if (upright) {
            // Read upwards from below the axis, in short words: "2P mod 150".
            std::string joined = short_label(r.config, l);
            d.text(centre - 4, axis_bottom + 8 + drawing::text_width(joined), joined, 0,
                   drawing::align::left, drawing::font::plain, true);
        } else {
            for (std::size_t k = 0; k < lines.size(); ++k)
                d.text(centre, 512 + 12 * static_cast<int>(k), lines[k], 0, drawing::align::centre);
        }
    }

    // Per run: the mean over the runs of each run's mean waiting (summary.csv's waiting_mean_s).
    d.text(400, 8, "MEAN WAITING TIME PER RUN", 0, drawing::align::centre);
    if (!rows.empty())
        d.text(400, 22, caption(configs_of(rows), l, runs_text(runs_of(rows))), 0,
               drawing::align::centre);
    if (upright)
        d.text(400, 34, "P: pumps, mod: moderate, off: off-peak; red: 95 % confidence", 0,
               drawing::align::centre);
    if (!upright) {
        d.box(548, 571, 700, 589, panel_colour);
        d.line(560, 576, 560, 584, interval_colour, true);
        d.line(556, 576, 564, 576, interval_colour, true);
        d.line(556, 584, 564, 584, interval_colour, true);
        d.text(572, 577, "95 % confidence", 0);
    }
    d.text(30, 320, "Seconds", 0, drawing::align::left, drawing::font::triplex, true);
    return d;
}

bool write_chart(const std::vector<summary_row>& rows, const std::string& png_path) {
    return chart_drawing(rows).write_png(png_path);
}

} // namespace experiments
