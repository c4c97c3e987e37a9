// waiting.png and queue.png, in the style of the station's fuel consumption graph and of the
// experiment's chart: the background colour 3, axes and labels in colour 0 in the 8 x 8 font,
// the caption of the vertical scale written upwards in the triplex font; one colour a
// configuration, named in a legend below the axes.
#include "experiments/pictures.h"

#include "experiments/chart_style.h"

#include "platform/headless/screen256.h"
#include "platform/machine/graphics.h"
#include "platform/machine/png_writer.h"
#include "platform/machine/screen.h"

#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>

namespace experiments {

// ---- waiting.png: the accumulator ---------------------------------------------------------------

void waiting_picture::histogram::add(int seconds) {
    const auto at = static_cast<std::size_t>(std::max(0, seconds));
    if (at >= counts.size()) counts.resize(at + 1, 0);
    ++counts[at];
    ++total;
}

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

// ---- queue.png: the accumulator -----------------------------------------------------------------

void queue_picture::add(const run_row& run) {
    series& s = configs_[run.config];
    ++s.runs;
    if (run.events.empty()) return;
    ++s.runs_with_events;

    const double rate = std::max(1, run.config.passrate);
    auto time_of = [&](const event_row& e) { return static_cast<double>(e.passes) / rate; };
    double end = time_of(run.events.back());
    for (const event_row& e : run.events)
        if (e.kind == event_kind::run_end) end = time_of(e);

    // The step function integrated second by second: `queued` holds from `from` on.
    int second = 0;
    double from = 0, integral = 0;
    int queued = 0;
    auto close = [&](double value) {
        if (static_cast<std::size_t>(second) >= s.seconds.size()) s.seconds.resize(second + 1);
        bin& b = s.seconds[static_cast<std::size_t>(second)];
        ++b.runs;
        b.sum += value;
        b.sum_squares += value * value;
    };
    auto hold_until = [&](double until) {
        until = std::min(until, end);
        while (until >= second + 1) {
            integral += queued * (second + 1 - from);
            close(integral);
            ++second;
            from = second;
            integral = 0;
        }
        if (until > from) {
            integral += queued * (until - from);
            from = until;
        }
    };
    for (const event_row& e : run.events) {
        hold_until(time_of(e));
        queued = e.queued[0] + e.queued[1];
    }
    hold_until(end);
    // The part of its last second the run went on for.
    if (end > second) close(integral / (end - second));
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

constexpr int axis_left = 100, axis_right = 750, axis_top = 50, axis_bottom = 450;
constexpr int legend_top = 500;

// One colour a configuration, each clear on the background, black (the axes' colour) last; the
// thirteenth configuration takes the first colour again.
constexpr int curve_colours[] = {1, 4, 15, 5, 14, 6, 13, 2, 9, 12, 10, 0};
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

int column_of(double x, const scale& s) {
    return axis_left + static_cast<int>(std::lround(x / s.top() * (axis_right - axis_left)));
}
int row_of(double y, const scale& s) {
    const int row =
        axis_bottom - static_cast<int>(std::lround(y / s.top() * (axis_bottom - axis_top)));
    return std::clamp(row, axis_top, axis_bottom);
}

// The background, the title and its caption, both axes with their ticks and the captions of
// both scales.
void draw_frame(const std::string& title, const std::vector<std::string>& captions, const scale& x,
                const scale& y, const std::string& x_caption, const std::string& y_caption) {
    headless::start_graphics();
    setfillstyle(SOLID_FILL, 3);
    bar(0, 0, 799, 599);
    setcolor(0);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    centred(400, 8, title);
    for (std::size_t k = 0; k < captions.size(); ++k)
        centred(400, 22 + 12 * static_cast<int>(k), captions[k]);

    line(axis_left, axis_top, axis_left, axis_bottom);
    line(axis_left, axis_bottom, axis_right, axis_bottom);
    for (int i = 1; y.labelled && i <= y.ticks; ++i) {
        const int row = row_of(y.step * i, y);
        line(axis_left - 5, row, axis_left + 5, row);
        const std::string label = tick_label(y.step * i, y.step);
        outtextxy(axis_left - 8 - textwidth(label.c_str()), row - 3, label.c_str());
    }
    for (int i = 0; x.labelled && i <= x.ticks; ++i) {
        const int column = column_of(x.step * i, x);
        line(column, axis_bottom - 5, column, axis_bottom + 5);
        centred(column, axis_bottom + 10, tick_label(x.step * i, x.step));
    }
    settextstyle(TRIPLEX_FONT, HORIZ_DIR, 1);
    centred((axis_left + axis_right) / 2, axis_bottom + 22, x_caption);
    settextstyle(TRIPLEX_FONT, VERT_DIR, 1);
    outtextxy(30, (axis_top + axis_bottom) / 2 + textwidth(y_caption.c_str()) / 2,
              y_caption.c_str());
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
}

// A line drawn in dashes, the dashes running on from one piece of a path to the next, so that
// a curve of many short steps is dashed along its whole length.
class dashed_pen {
  public:
    static constexpr int dash = 7, gap = 5;

    // A piece covers its pixels from its start up to, not including, its end, which is the next
    // piece's start; a dash that reaches the end is drawn up to it.
    void line_to(int x1, int y1, int x2, int y2) {
        const int steps = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
        auto draw = [&](int from, int to) {
            auto at = [&](int a, int b, int i) {
                return a + static_cast<int>(std::lround(static_cast<double>(b - a) * i / steps));
            };
            line(at(x1, x2, from), at(y1, y2, from), at(x1, x2, to), at(y1, y2, to));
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
    int phase_ = 0;
};

std::string legend_label(const configuration& c, const labelling& l) {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (l.pumps) add(pumps_text(c.pumps));
    if (l.hour) add(hour_name(c.hour));
    if (l.capacity) add(std::to_string(c.capacity) + " L");
    if (l.start) add(clock_text(c.start).substr(0, 5));
    if (l.passrate) add(passrate_text(c.passrate));
    return text.empty() ? "all runs" : text;
}

// A legend entry: a sample of the line in its colour and style, and its words.
struct legend_entry {
    std::string text;
    int colour = 0;
    std::function<void(int x1, int y, int x2)> sample;
};

// The entries in as many columns as their widest fits in, from below the axes' captions down.
void draw_legend(const std::vector<legend_entry>& entries) {
    constexpr int sample_width = 28, row_height = 12, bottom = 592;
    std::size_t widest = 0;
    for (const auto& e : entries) widest = std::max(widest, e.text.size());
    const int width = sample_width + 8 + 8 * static_cast<int>(widest) + 24;
    const int columns = std::clamp((axis_right - axis_left + 24) / width, 1, 4);
    const int rows_fitting = (bottom - legend_top) / row_height;
    const int count = static_cast<int>(entries.size());
    const int rows = (count + columns - 1) / columns;
    const int used = std::min(columns, count);
    int left = (800 - used * width + 24) / 2;
    for (int i = 0; i < count; ++i) {
        const int column = i / rows, row = i % rows;
        if (row >= rows_fitting) continue;
        const int x = left + column * width;
        const int y = legend_top + row * row_height;
        setcolor(entries[static_cast<std::size_t>(i)].colour);
        setlinestyle(SOLID_LINE, 1, THICK_WIDTH);
        entries[static_cast<std::size_t>(i)].sample(x, y + 3, x + sample_width);
        setlinestyle(SOLID_LINE, 1, NORM_WIDTH);
        setcolor(0);
        outtextxy(x + sample_width + 8, y, entries[static_cast<std::size_t>(i)].text.c_str());
    }
    if (rows > rows_fitting)
        centred(400, bottom, std::to_string(count - rows_fitting * columns) + " more not shown");
}

void solid_sample(int x1, int y, int x2) {
    line(x1, y, x2, y);
}

void dashed_sample(int x1, int y, int x2) {
    dashed_pen().line_to(x1, y, x2, y);
}

void notice_in_plot(const std::string& text) {
    setcolor(0);
    centred((axis_left + axis_right) / 2, (axis_top + axis_bottom) / 2 - 4, text);
}

} // namespace

bool waiting_picture::write(const std::string& png_path) const {
    std::vector<configuration> configs;
    std::vector<int> runs;
    int longest = 0;
    for (const auto& [config, c] : configs_) {
        configs.push_back(config);
        runs.push_back(c.runs);
        longest = std::max({longest, c.waiting.longest(), c.in_queue.longest()});
    }
    const labelling l = configs.empty() ? labelling{} : varying(configs);
    scale x = scale_to(std::max(1, longest), 10);
    const scale y = scale_to(100, 10);
    if (configs.empty()) x.labelled = false;
    draw_frame("DISTRIBUTION OF WAITING",
               {configs.empty() ? std::string() : caption(configs, l, runs_text(runs)),
                "share of the vehicles served that waited at most so long"},
               x, y, "Seconds", "Share of vehicles, %");

    // Each curve is the step function of whole seconds: flat from second s to s + 1 at the share
    // of at most s, rising at each whole second; then flat at 100 % to the scale's end.
    auto draw_curve = [&](const histogram& h, const std::function<void(int, int, int, int)>& to) {
        if (h.total == 0) return;
        std::int64_t below = 0;
        int last_row = axis_bottom;
        for (int s = 0; s <= h.longest(); ++s) {
            below += h.counts[static_cast<std::size_t>(s)];
            const int row =
                row_of(100.0 * static_cast<double>(below) / static_cast<double>(h.total), y);
            const int column = column_of(s, x);
            if (s > 0 && row != last_row) to(column, last_row, column, row);
            const int next = s < h.longest() ? column_of(s + 1, x) : axis_right;
            if (next != column) to(column, row, next, row);
            last_row = row;
        }
    };
    std::vector<legend_entry> legend = {
        {"waiting, from the first stop behind the pump", 0, solid_sample},
        {"time in queue, from arrival", 0, dashed_sample}};
    std::size_t index = 0;
    setlinestyle(SOLID_LINE, 1, THICK_WIDTH);
    for (const auto& [config, c] : configs_) {
        setcolor(colour_of(index));
        dashed_pen pen;
        draw_curve(c.in_queue,
                   [&](int x1, int y1, int x2, int y2) { pen.line_to(x1, y1, x2, y2); });
        draw_curve(c.waiting, [](int x1, int y1, int x2, int y2) { line(x1, y1, x2, y2); });
        if (configs_.size() > 1 || c.waiting.total == 0)
            legend.push_back(
                {legend_label(config, l) + (c.waiting.total == 0 ? " (no vehicle served)" : ""),
                 colour_of(index), solid_sample});
        ++index;
    }
    setlinestyle(SOLID_LINE, 1, NORM_WIDTH);
    if (configs_.empty()) notice_in_plot("no vehicle served");
    draw_legend(legend);
    return platform::write_png(png_path, platform::screen());
}

bool queue_picture::write(const std::string& png_path) const {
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
    scale x = scale_to(std::max(1, drawn), 10);
    scale y = scale_to(std::max(top, 1.0), 10);
    if (drawn == 0) x.labelled = y.labelled = false;
    draw_frame("VEHICLES QUEUED",
               {configs.empty() ? std::string() : caption(configs, l, runs_text(runs)),
                "mean over the runs still going, hatched: its 95 % confidence interval",
                "each drawn while a quarter of its runs or more go on"},
               x, y, "Seconds since the run began", "Vehicles queued");

    // The bands first, hatched in pairs of rows: a band has one pair of every `stripes`, each of
    // the first three configurations its own, so that where bands overlap each shows and the
    // mean over its own band stays visible. Then the means over them. A second is drawn from its
    // start's column to its end's.
    const int stripes = static_cast<int>(std::clamp<std::size_t>(configs_.size(), 2, 3));
    std::size_t index = 0;
    for (const auto& [config, s] : configs_) {
        setcolor(colour_of(index));
        const int mine = static_cast<int>(index % static_cast<std::size_t>(stripes));
        for (int k = 0; k < s.drawn_seconds(); ++k) {
            const point p = at(config, k);
            if (!p.has_interval) continue;
            const int x1 = column_of(k, x), x2 = column_of(k + 1, x);
            const int high = row_of(std::min(5.0 * config.pumps, p.high), y);
            for (int row = high; row <= row_of(std::max(0.0, p.low), y); ++row)
                if ((row / 2) % stripes == mine && row < axis_bottom) line(x1, row, x2, row);
        }
        ++index;
    }
    std::vector<legend_entry> legend;
    bool any_events = false;
    index = 0;
    setlinestyle(SOLID_LINE, 1, THICK_WIDTH);
    for (const auto& [config, s] : configs_) {
        setcolor(colour_of(index));
        int last_x = 0, last_y = 0;
        for (int k = 0; k < s.drawn_seconds(); ++k) {
            const point p = at(config, k);
            const int px = column_of(k + 0.5, x), py = row_of(p.mean, y);
            if (k > 0) line(last_x, last_y, px, py);
            last_x = px;
            last_y = py;
        }
        any_events |= s.runs_with_events > 0;
        std::string text = legend_label(config, l);
        if (s.runs_with_events == 0)
            text += " (no events recorded)";
        else if (s.runs_with_events < s.runs)
            text += " (events of " + std::to_string(s.runs_with_events) + " runs)";
        legend.push_back({text, colour_of(index), solid_sample});
        ++index;
    }
    setlinestyle(SOLID_LINE, 1, NORM_WIDTH);
    if (!any_events) notice_in_plot("no events recorded");
    draw_legend(legend);
    return platform::write_png(png_path, platform::screen());
}

} // namespace experiments
