// waiting.png and queue.png, in the style of the station's fuel consumption graph and of the
// experiment's chart: white panels on the background colour 3, axes and labels in colour 0 in
// the 8 x 8 font, the caption of the vertical scale written upwards in the triplex font. Up to
// six configurations share one panel, one colour each, named in a legend below the axes; more
// get a panel each (small multiples on the same scales), named above it.
#include "experiments/pictures.h"

#include "experiments/chart_style.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <utility>

namespace experiments {

// ---- waiting.png: the accumulator ---------------------------------------------------------------

double waiting_picture::histogram::share_at_most(int seconds) const {
    if (total == 0 || seconds < 0) return 0;
    std::int64_t below = 0;
    const auto end = std::min(counts.size(), static_cast<std::size_t>(seconds) + 1);
    for (std::size_t s = 0; s < end; ++s) below += counts[s];
    return static_cast<double>(below) / static_cast<double>(total);
}

void waiting_picture::add(const run_row& run) {
    curves& c = configs_[run.config];
    ++c.runs;
    for (const vehicle_row& v : run.vehicles) {
        c.waiting.add(v.waiting);
        c.in_queue.add(v.service_start - v.arrival);
    }
}

double waiting_picture::share_at_most(const configuration& c, measure m, int seconds) const {
    auto found = configs_.find(c);
    if (found == configs_.end()) return 0;
    const curves& k = found->second;
    return (m == measure::waiting ? k.waiting : k.in_queue).share_at_most(seconds);
}

waiting_counts waiting_picture::counts(const configuration& c) const {
    auto found = configs_.find(c);
    if (found == configs_.end()) return {};
    return found->second.waiting;
}

// ---- queue.png: the accumulator -----------------------------------------------------------------

void queue_picture::add(const run_row& run) {
    series& s = configs_[run.config];
    ++s.runs;
    if (run.events.empty() && run.queued_seconds.empty()) return;
    ++s.runs_with_events;
    const std::vector<double> worked_out = run.queued_seconds.empty()
                                               ? queued_by_second(run.events, run.config.passrate)
                                               : std::vector<double>{};
    const std::vector<double>& values =
        run.queued_seconds.empty() ? worked_out : run.queued_seconds;
    if (s.seconds.size() < values.size()) s.seconds.resize(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        bin& b = s.seconds[k];
        ++b.runs;
        b.sum += values[k];
        b.sum_squares += values[k] * values[k];
    }
}

queue_picture::point queue_picture::at(const configuration& c, int second) const {
    point p;
    auto found = configs_.find(c);
    if (found == configs_.end() || second < 0) return p;
    const auto& seconds = found->second.seconds;
    if (static_cast<std::size_t>(second) >= seconds.size()) return p;
    const bin& b = seconds[static_cast<std::size_t>(second)];
    p.runs = b.runs;
    if (b.runs == 0) return p;
    const auto n = static_cast<double>(b.runs);
    p.mean = b.sum / n;
    if (b.runs < 2) return p;
    const double variance = std::max(0.0, (b.sum_squares - b.sum * b.sum / n) / (n - 1));
    const boost::math::students_t t_dist(n - 1);
    const double half =
        boost::math::quantile(boost::math::complement(t_dist, 0.025)) * std::sqrt(variance / n);
    p.has_interval = true;
    p.low = p.mean - half;
    p.high = p.mean + half;
    return p;
}

int queue_picture::series::drawn_seconds() const {
    int drawn = 0;
    for (std::size_t k = 0; k < seconds.size(); ++k)
        if (4 * seconds[k].runs >= runs_with_events) drawn = static_cast<int>(k) + 1;
    return drawn;
}

// ---- Drawing ------------------------------------------------------------------------------------

namespace {

constexpr int legend_top = 497;
// The most configurations that share one panel: each its colour; the queue's bands overlap.
constexpr std::size_t waiting_sharing = std::size(curve_colours), queue_sharing = 3;

int colour_of(std::size_t index) {
    return curve_colours[index % std::size(curve_colours)];
}

// A scale from 0 up: `ticks` steps of 1, 2, 2.5 or 5 times a power of ten, the smallest step
// with which at most `most` ticks reach `top`.
struct scale {
    double step = 1;
    int ticks = 1;
    bool labelled = true; // false: an empty picture, whose axes have no ticks
    double top() const { return step * ticks; }
};

scale scale_to(double top, int most) {
    scale s;
    if (!(top > 0)) return s;
    const double least = top / most;
    const double power = std::pow(10.0, std::floor(std::log10(least)));
    s.step = 10 * power;
    for (double m : {1.0, 2.0, 2.5, 5.0})
        if (m * power >= least * (1 - 1e-9)) {
            s.step = m * power;
            break;
        }
    s.ticks = std::max(1, static_cast<int>(std::ceil(top / s.step - 1e-9)));
    return s;
}

// A panel: a white area with its axes on the left and at the bottom, and its scales.
struct panel {
    int left = 100, top = 50, right = 750, bottom = 450;
    scale x, y;
    bool x_labels = true, y_labels = true;
    int tick = 5;
    int column_of(double v) const {
        return left + static_cast<int>(std::lround(v / x.top() * (right - left)));
    }
    int row_of(double v) const {
        const int row = bottom - static_cast<int>(std::lround(v / y.top() * (bottom - top)));
        return std::clamp(row, top, bottom);
    }
};

// The background, the title and its caption lines.
void draw_frame(drawing& d, const std::string& title, const std::vector<std::string>& captions) {
    d.box(0, 0, 799, 599, background_colour);
    d.text(400, 8, title, axis_colour, drawing::align::centre);
    for (std::size_t k = 0; k < captions.size(); ++k)
        d.text(400, 22 + 12 * static_cast<int>(k), captions[k], axis_colour,
               drawing::align::centre);
}

// The panel's area, both axes and their ticks, labelled where the panel says.
void draw_axes(drawing& d, const panel& p) {
    d.box(p.left, p.top, p.right, p.bottom, panel_colour);
    d.line(p.left, p.top, p.left, p.bottom, axis_colour);
    d.line(p.left, p.bottom, p.right, p.bottom, axis_colour);
    for (int i = 1; p.y.labelled && i <= p.y.ticks; ++i) {
        const int row = p.row_of(p.y.step * i);
        d.line(p.left - p.tick, row, p.left + p.tick, row, axis_colour);
        if (!p.y_labels) continue;
        const std::string label = tick_label(p.y.step * i, p.y.step);
        d.text(p.left - p.tick - 3 - drawing::text_width(label), row - 3, label, axis_colour);
    }
    for (int i = 0; p.x.labelled && i <= p.x.ticks; ++i) {
        const int column = p.column_of(p.x.step * i);
        d.line(column, p.bottom - p.tick, column, p.bottom + p.tick, axis_colour);
        if (p.x_labels)
            d.text(column, p.bottom + p.tick + 5, tick_label(p.x.step * i, p.x.step), axis_colour,
                   drawing::align::centre);
    }
}

// The captions of both scales: below the panels, and upwards at their left.
void draw_scale_captions(drawing& d, int x_row, int y_middle, const std::string& x_caption,
                         const std::string& y_caption) {
    d.text(425, x_row, x_caption, axis_colour, drawing::align::centre, drawing::font::triplex);
    d.text(30, y_middle + drawing::text_width(y_caption, drawing::font::triplex) / 2, y_caption,
           axis_colour, drawing::align::left, drawing::font::triplex, true);
}

// A line drawn in dashes, the dashes running on from one piece of a path to the next, so that
// a curve of many short steps is dashed along its whole length.
class dashed_pen {
  public:
    static constexpr int dash = 7, gap = 5;
    dashed_pen(drawing& d, int colour, bool thick) : d_(d), colour_(colour), thick_(thick) {}

    // A piece covers its pixels from its start up to, not including, its end, which is the next
    // piece's start; a dash that reaches the end is drawn up to it.
    void line_to(int x1, int y1, int x2, int y2) {
        const int steps = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
        auto draw = [&](int from, int to) {
            auto at = [&](int a, int b, int i) {
                return a + static_cast<int>(std::lround(static_cast<double>(b - a) * i / steps));
            };
            d_.line(at(x1, x2, from), at(y1, y2, from), at(x1, x2, to), at(y1, y2, to), colour_,
                    thick_);
        };
        int start = -1;
        for (int i = 0; i < steps; ++i) {
            const bool on = phase_ < dash;
            if (on && start < 0) start = i;
            if (!on && start >= 0) {
                draw(start, i - 1);
                start = -1;
            }
            phase_ = (phase_ + 1) % (dash + gap);
        }
        if (start >= 0) draw(start, steps);
    }

  private:
    drawing& d_;
    int colour_;
    bool thick_;
    int phase_ = 0;
};

using sample_fn = void (*)(drawing&, int x1, int y, int x2, int colour);

// A legend entry: a sample of the line in its colour and style, and its words.
struct legend_entry {
    std::string text;
    int colour = 0;
    sample_fn sample;
};

void solid_sample(drawing& d, int x1, int y, int x2, int colour) {
    d.line(x1, y, x2, y, colour, true);
}

void dashed_sample(drawing& d, int x1, int y, int x2, int colour) {
    dashed_pen(d, colour, true).line_to(x1, y, x2, y);
}

void hatched_sample(drawing& d, int x1, int y, int x2, int colour) {
    for (int row = y - 3; row <= y + 3; ++row)
        if ((row / 2) % 2 == 0) d.line(x1, row, x2, row, colour);
}

// The entries on a white panel, in as many columns as their widest fits in, from `top` down
// (a picture has room for eight rows below its one panel).
void draw_legend(drawing& d, const std::vector<legend_entry>& entries, int top) {
    constexpr int sample_width = 28, row_height = 12;
    std::size_t widest = 0;
    for (const auto& e : entries) widest = std::max(widest, e.text.size());
    const int width = sample_width + 8 + 8 * static_cast<int>(widest) + 24;
    const int columns = std::clamp((650 + 24) / width, 1, 4);
    const int count = static_cast<int>(entries.size());
    const int rows = (count + columns - 1) / columns;
    const int used = std::min(columns, count);
    const int left = (800 - used * width + 24) / 2;
    if (count == 0) return;
    d.box(left - 6, top - 4, left + used * width - 24 + 6, top + rows * row_height, panel_colour);
    for (int i = 0; i < count; ++i) {
        const int column = i / rows, row = i % rows;
        const int x = left + column * width;
        const int y = top + row * row_height;
        const legend_entry& e = entries[static_cast<std::size_t>(i)];
        e.sample(d, x, y + 3, x + sample_width, e.colour);
        d.text(x + sample_width + 8, y, e.text, axis_colour);
    }
}

void notice_in_plot(drawing& d, const panel& p, const std::string& text) {
    d.text((p.left + p.right) / 2, (p.top + p.bottom) / 2 - 4, text, axis_colour,
           drawing::align::centre);
}

// Where each configuration is drawn: all in one panel, or each in its own of a grid under the
// captions (its label above it), the scales the same in all.
struct layout {
    std::vector<panel> panels;       // one, or one a configuration
    std::vector<std::string> labels; // of the panels of a grid
    int x_caption_row = 472;
    bool shared() const { return labels.empty(); }
    const panel& of(std::size_t config) const { return panels[shared() ? 0 : config]; }
};

layout lay_out(const std::vector<configuration>& configs, std::size_t sharing, const labelling& l,
               const scale& x, const scale& y_shared, const scale& y_grid, int captions,
               std::vector<std::string>& caption_lines) {
    layout out;
    if (configs.size() <= sharing) {
        panel p;
        p.top = std::max(p.top, 22 + 12 * captions + 4);
        p.x = x;
        p.y = y_shared;
        out.panels.push_back(p);
        return out;
    }
    const int n = static_cast<int>(configs.size());
    const int columns = static_cast<int>(std::ceil(std::sqrt(n * 4.0 / 3.0)));
    const int rows = (n + columns - 1) / columns;
    constexpr int grid_left = 80, grid_right = 800, grid_bottom = 552, gap = 24;
    const int cell_width = (grid_right - grid_left) / columns;
    bool shortened = false;
    for (const auto& c : configs)
        shortened |= drawing::text_width(long_label(c, l)) > cell_width - gap;
    if (shortened) caption_lines.push_back("P: pumps, mod: moderate, off: off-peak");
    const int grid_top = 22 + 12 * (captions + (shortened ? 1 : 0)) + 4;
    const int cell_height = (grid_bottom - grid_top) / rows;
    for (int i = 0; i < n; ++i) {
        const int column = i % columns, row = i / columns;
        panel p;
        p.x = x;
        p.y = y_grid;
        p.tick = 3;
        p.left = grid_left + column * cell_width;
        p.right = p.left + cell_width - gap;
        p.top = grid_top + row * cell_height + 12;
        p.bottom = grid_top + (row + 1) * cell_height - 16;
        p.y_labels = column == 0;
        p.x_labels = i + columns >= n;
        out.panels.push_back(p);
        const configuration& c = configs[static_cast<std::size_t>(i)];
        out.labels.push_back(shortened ? short_label(c, l) : long_label(c, l));
    }
    out.x_caption_row = grid_bottom + 2;
    return out;
}

// The scales' captions and the legend: below a grid of panels (which name their
// configurations), the kinds of line; beside one panel, the configurations' own entries.
void draw_captions_and_legend(drawing& d, const layout& lay, bool grid, const char* x_caption,
                              const char* y_caption, const std::vector<legend_entry>& kinds,
                              const std::vector<legend_entry>& legend, int legend_top) {
    if (grid) {
        draw_scale_captions(d, lay.x_caption_row, 300, x_caption, y_caption);
        draw_legend(d, kinds, 587);
    } else {
        draw_scale_captions(d, 472, 250, x_caption, y_caption);
        draw_legend(d, legend, legend_top);
    }
}

void draw_panels(drawing& d, const layout& lay) {
    for (std::size_t k = 0; k < lay.panels.size(); ++k) {
        const panel& p = lay.panels[k];
        draw_axes(d, p);
        if (!lay.shared())
            d.text((p.left + p.right) / 2, p.top - 11, lay.labels[k], axis_colour,
                   drawing::align::centre);
    }
}

} // namespace

drawing waiting_picture::draw() const {
    std::vector<configuration> configs;
    std::vector<int> runs;
    int longest = 0;
    for (const auto& [config, c] : configs_) {
        configs.push_back(config);
        runs.push_back(c.runs);
        longest = std::max({longest, c.waiting.longest(), c.in_queue.longest()});
    }
    const labelling l = configs.empty() ? labelling{} : varying(configs);
    const bool grid = configs.size() > waiting_sharing;
    scale x = scale_to(std::max(1, longest), grid ? 4 : 10);
    if (configs.empty()) x.labelled = false;
    std::vector<std::string> captions = {
        configs.empty() ? std::string() : caption(configs, l, runs_text(runs)),
        "per vehicle: the share of all runs' served vehicles pooled that waited at most so long"};
    const layout lay = lay_out(configs, waiting_sharing, l, x, scale_to(100, 10), scale_to(100, 2),
                               static_cast<int>(captions.size()), captions);
    drawing d;
    draw_frame(d, "DISTRIBUTION OF WAITING", captions);
    draw_panels(d, lay);

    // Each curve is the step function of whole seconds: flat from second s to s + 1 at the share
    // of at most s, rising at each whole second; then flat at 100 % to the scale's end.
    auto draw_curve = [&](const panel& p, const histogram& h,
                          const std::function<void(int, int, int, int)>& to) {
        if (h.total == 0) return;
        std::int64_t below = 0;
        int last_row = p.bottom;
        for (int s = 0; s <= h.longest(); ++s) {
            below += h.counts[static_cast<std::size_t>(s)];
            const int row =
                p.row_of(100.0 * static_cast<double>(below) / static_cast<double>(h.total));
            const int column = p.column_of(s);
            if (s > 0 && row != last_row) to(column, last_row, column, row);
            const int next = s < h.longest() ? p.column_of(s + 1) : p.right;
            if (next != column) to(column, row, next, row);
            last_row = row;
        }
    };
    std::vector<legend_entry> legend = {
        {"waiting, from the first stop behind the pump", axis_colour, solid_sample},
        {"time in queue, from arrival", axis_colour, dashed_sample}};
    std::size_t index = 0;
    for (const auto& [config, c] : configs_) {
        const panel& p = lay.of(index);
        const int colour = grid ? curve_colours[0] : colour_of(index);
        dashed_pen pen(d, colour, true);
        draw_curve(p, c.in_queue,
                   [&](int x1, int y1, int x2, int y2) { pen.line_to(x1, y1, x2, y2); });
        draw_curve(p, c.waiting,
                   [&](int x1, int y1, int x2, int y2) { d.line(x1, y1, x2, y2, colour, true); });
        if (grid && c.waiting.total == 0) notice_in_plot(d, p, "none served");
        if (!grid && (configs_.size() > 1 || c.waiting.total == 0))
            legend.push_back(
                {long_label(config, l) + (c.waiting.total == 0 ? " (no vehicle served)" : ""),
                 colour, solid_sample});
        ++index;
    }
    if (configs_.empty()) notice_in_plot(d, lay.panels[0], "no vehicle served");
    draw_captions_and_legend(
        d, lay, grid, "Seconds", "Share of vehicles, %",
        {{"waiting", axis_colour, solid_sample}, {"time in queue", axis_colour, dashed_sample}},
        legend, legend_top);
    return d;
}

bool waiting_picture::write(const std::string& png_path) const {
    return draw().write_png(png_path);
}

drawing queue_picture::draw() const {
    std::vector<configuration> configs;
    std::vector<int> runs;
    int drawn = 0;
    double top = 0;
    for (const auto& [config, s] : configs_) {
        configs.push_back(config);
        runs.push_back(s.runs);
        const int d = s.drawn_seconds();
        drawn = std::max(drawn, d);
        // An interval reaches no further than a queue can: five vehicles a lane.
        const double most = 5.0 * config.pumps;
        for (int k = 0; k < d; ++k) {
            const point p = at(config, k);
            top = std::max(top, std::min(most, p.has_interval ? p.high : p.mean));
        }
    }
    const labelling l = configs.empty() ? labelling{} : varying(configs);
    const bool grid = configs.size() > queue_sharing;
    scale x = scale_to(std::max(1, drawn), grid ? 4 : 10);
    scale y = scale_to(std::max(top, 1.0), 10);
    scale y_grid = scale_to(std::max(top, 1.0), 3);
    if (drawn == 0) x.labelled = y.labelled = y_grid.labelled = false;
    std::vector<std::string> captions = {
        configs.empty() ? std::string() : caption(configs, l, runs_text(runs)),
        "mean over the runs still going, hatched: its 95 % confidence interval",
        "each drawn while a quarter of its runs or more go on"};
    const layout lay = lay_out(configs, queue_sharing, l, x, y, y_grid,
                               static_cast<int>(captions.size()), captions);
    drawing d;
    draw_frame(d, "VEHICLES QUEUED", captions);
    draw_panels(d, lay);

    // The bands first, hatched in pairs of rows: a band has one pair of every `stripes`, each of
    // the first three configurations of a panel its own, so that where bands overlap each shows
    // and the mean over its own band stays visible. Then the means over them. A second is drawn
    // from its start's column to its end's.
    const int stripes = grid ? 2 : static_cast<int>(std::clamp<std::size_t>(configs_.size(), 2, 3));
    std::size_t index = 0;
    for (const auto& [config, s] : configs_) {
        const panel& pan = lay.of(index);
        const int colour = grid ? curve_colours[0] : colour_of(index);
        const int mine = grid ? 0 : static_cast<int>(index % static_cast<std::size_t>(stripes));
        // Each row's pieces, those of seconds side by side as one line.
        std::map<int, std::vector<std::pair<int, int>>> rows;
        for (int k = 0; k < s.drawn_seconds(); ++k) {
            const point p = at(config, k);
            if (!p.has_interval) continue;
            const int x1 = pan.column_of(k), x2 = pan.column_of(k + 1);
            const int high = pan.row_of(std::min(5.0 * config.pumps, p.high));
            for (int row = high; row <= pan.row_of(std::max(0.0, p.low)); ++row) {
                if ((row / 2) % stripes != mine || row >= pan.bottom) continue;
                auto& pieces = rows[row];
                if (!pieces.empty() && pieces.back().second >= x1)
                    pieces.back().second = std::max(pieces.back().second, x2);
                else
                    pieces.emplace_back(x1, x2);
            }
        }
        for (const auto& [row, pieces] : rows)
            for (const auto& [x1, x2] : pieces) d.line(x1, row, x2, row, colour);
        ++index;
    }
    std::vector<legend_entry> legend;
    bool any_events = false;
    index = 0;
    for (const auto& [config, s] : configs_) {
        const panel& pan = lay.of(index);
        const int colour = grid ? curve_colours[0] : colour_of(index);
        int last_x = 0, last_y = 0;
        for (int k = 0; k < s.drawn_seconds(); ++k) {
            const point p = at(config, k);
            const int px = pan.column_of(k + 0.5), py = pan.row_of(p.mean);
            if (k > 0) d.line(last_x, last_y, px, py, colour, true);
            last_x = px;
            last_y = py;
        }
        any_events |= s.runs_with_events > 0;
        std::string text = grid ? std::string() : long_label(config, l);
        std::string note;
        if (s.runs_with_events == 0)
            note = grid ? "no events" : " (no events recorded)";
        else if (s.runs_with_events < s.runs)
            note = grid ? "events of " + std::to_string(s.runs_with_events) + " runs"
                        : " (events of " + std::to_string(s.runs_with_events) + " runs)";
        if (grid && !note.empty()) notice_in_plot(d, pan, note);
        if (!grid) legend.push_back({text + note, colour, solid_sample});
        ++index;
    }
    if (!any_events && !grid) notice_in_plot(d, lay.panels[0], "no events recorded");
    draw_captions_and_legend(d, lay, grid, "Seconds since the run began", "Vehicles queued",
                             {{"mean", curve_colours[0], solid_sample},
                              {"95 % confidence interval", curve_colours[0], hatched_sample}},
                             legend, legend_top);
    return d;
}

bool queue_picture::write(const std::string& png_path) const {
    return draw().write_png(png_path);
}

} // namespace experiments
