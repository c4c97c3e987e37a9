// How often the summary's 95 % intervals hold the figure they estimate, measured: batches of n
// runs (10, 30, 100) taken in turn from the runs of one `fuelsim batch` (its replications are
// independent, so consecutive blocks of them are independent batches), each batch's intervals
// made as the summary makes them, against the figure's value over the many runs of another
// batch, the reference. The cases are counted by figure, configuration, n, method and caution.
//
// The figures are read from runs.csv as written: the per-run figures from their columns (or
// from the counts, for served, turned_away_share and vehicles_per_hour), the per-vehicle ones
// from the totals they are pooled from.
#pragma once

#include "experiments/coverage.h"
#include "experiments/experiments.h"
#include "experiments/pooled.h"
#include "experiments/records.h"
#include "experiments/run_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace coverage_study {

using namespace experiments;

// A configuration measured: its pumps, hour (as hour_order) and capacity.
struct key {
    int pumps, hour, capacity;
    bool operator<(const key& o) const {
        return std::tie(pumps, hour, capacity) < std::tie(o.pumps, o.hour, o.capacity);
    }
    configuration config() const { return {pumps, hour_of_order(hour), capacity, 36000, 120}; }
};

// The figures of a study: each of run_figures(), then each of pooled_figures().
inline std::size_t figure_count() {
    return run_figures().size() + pooled_figures().size();
}
inline const char* figure_name(std::size_t f) {
    const auto runs = run_figures();
    return f < runs.size() ? runs[f].name : pooled_figures()[f - runs.size()].name;
}
inline bool figure_applies(std::size_t f, const configuration& c) {
    const auto runs = run_figures();
    return f < runs.size() ? runs[f].applies(c) : true;
}

// A configuration's runs: values[s][k], the s-th stored figure (pooled.h) of run k.
struct runs_of {
    std::vector<std::vector<double>> values;
    std::size_t size() const { return values.empty() ? 0 : values[0].size(); }
};
using pool = std::map<key, runs_of>;

// The pooled figures' totals, by the runs.csv columns that hold them.
inline const char* const numerator_columns[] = {"waiting_total_s", "turned_away",
                                                "queue_time_total_s", "station_time_total_s"};
inline const char* const denominator_columns[] = {"served", "arrivals", "served", "departed"};

// Every run of the runs.csv of each of `dirs`, in its order, by configuration.
inline pool read_pool(const std::vector<std::string>& dirs) {
    pool out;
    for (const auto& dir : dirs) {
        csv_reader reader(dir + "/runs.csv", std::size_t{1} << 36);
        std::vector<std::string> header, row;
        if (!reader.next(header)) throw std::runtime_error(dir + "/runs.csv: empty");
        auto column = [&](const std::string& name) -> long {
            for (std::size_t c = 0; c < header.size(); ++c)
                if (header[c] == name) return static_cast<long>(c);
            return -1;
        };
        const auto figures = run_figures();
        std::vector<long> at;
        for (const auto& f : figures) at.push_back(column(f.name));
        const long pumps = column("pumps"), hour = column("hour"), capacity = column("capacity");
        const long served = column("served"), arrivals = column("arrivals"),
                   away = column("turned_away"), length = column("length_s");
        std::vector<long> num, den;
        for (const char* c : numerator_columns) num.push_back(column(c));
        for (const char* c : denominator_columns) den.push_back(column(c));
        for (long c : num)
            if (c < 0) throw std::runtime_error(dir + "/runs.csv: no per-vehicle totals");
        while (reader.next(row)) {
            auto number = [&](long c) {
                return c < 0 || row[static_cast<std::size_t>(c)].empty()
                           ? no_value
                           : std::stod(row[static_cast<std::size_t>(c)]);
            };
            hour_type h;
            if (!hour_from_name(row[static_cast<std::size_t>(hour)], h))
                throw std::runtime_error(dir + "/runs.csv: no hour");
            const key k{static_cast<int>(number(pumps)), hour_order(h),
                        static_cast<int>(number(capacity))};
            runs_of& r = out[k];
            if (r.values.empty()) r.values.resize(stored_figures());
            for (std::size_t f = 0; f < figures.size(); ++f) {
                const std::string name = figures[f].name;
                double v = number(at[f]);
                if (name == "served") v = number(served);
                if (name == "turned_away_share")
                    v = number(arrivals) > 0 ? number(away) / number(arrivals) : 0.0;
                if (name == "vehicles_per_hour")
                    v = number(length) > 0 ? number(served) / (number(length) / 3600.0) : 0.0;
                r.values[f].push_back(v);
            }
            for (std::size_t p = 0; p < num.size(); ++p) {
                r.values[numerator_index(p)].push_back(number(num[p]));
                r.values[denominator_index(p)].push_back(number(den[p]));
            }
        }
    }
    return out;
}

// Each figure's value over a configuration's reference runs: the mean of a per-run figure, the
// ratio of the totals of a per-vehicle one.
inline std::vector<double> reference_values(const runs_of& r) {
    std::vector<double> out;
    for (std::size_t f = 0; f < figure_count(); ++f) {
        if (f < run_figures().size()) {
            out.push_back(mean_of(r.values[f]));
        } else {
            const std::size_t p = f - run_figures().size();
            double y = 0, x = 0;
            for (double v : r.values[numerator_index(p)]) y += v;
            for (double v : r.values[denominator_index(p)]) x += v;
            out.push_back(x > 0 ? y / x : 0.0);
        }
    }
    return out;
}

// The intervals of one cell: a figure, configuration, n, method and caution.
struct cell {
    int intervals = 0, covered = 0;
};
struct cell_key {
    std::size_t figure;
    key config;
    int runs;
    interval_method method;
    caution_kind caution;
    bool operator<(const cell_key& o) const {
        return std::tie(config, figure, runs, method, caution) <
               std::tie(o.config, o.figure, o.runs, o.method, o.caution);
    }
};
using table = std::map<cell_key, cell>;

// Batches of `runs` runs, `batches` of them, from the start of r: each batch's interval of each
// figure, made as the summary makes it (its bootstrap seeded by the batch's number), counted in
// `out` under its caution. With `base`, a low_coverage caution counts as none: what the values
// themselves say, for measuring the lookup.
inline void evaluate(const key& k, const runs_of& r, const std::vector<double>& truth, int runs,
                     int batches, interval_method method, bool base, table& out) {
    const configuration config = k.config();
    if (r.size() < static_cast<std::size_t>(runs * batches))
        throw std::runtime_error("too few runs for " + std::to_string(batches) + " batches of " +
                                 std::to_string(runs));
    for (int b = 0; b < batches; ++b) {
        interval_options options;
        options.method = method;
        options.seed = static_cast<std::uint32_t>(b + 1);
        auto batch = [&](std::size_t s) {
            const auto from = r.values[s].begin() + static_cast<long>(b) * runs;
            return std::vector<double>(from, from + runs);
        };
        std::vector<std::vector<double>> values(run_figures().size());
        for (std::size_t f = 0; f < values.size(); ++f)
            if (run_figures()[f].applies(config)) values[f] = batch(f);
        summary_row row = summarize_configuration(config, values, options);
        for (std::size_t p = 0; p < pooled_figures().size(); ++p)
            row.figures.push_back(pooled_estimate(config, pooled_figures()[p],
                                                  batch(numerator_index(p)),
                                                  batch(denominator_index(p)), options));
        for (std::size_t f = 0; f < figure_count(); ++f) {
            const figure_estimate* e = row.find(figure_name(f));
            if (e == nullptr || !e->has_interval) continue;
            caution_kind c = e->caution;
            if (base && c == caution_kind::low_coverage) c = caution_kind::none;
            cell& counted = out[{f, k, runs, method, c}];
            ++counted.intervals;
            // Within rounding: a figure every run gives alike is its own reference.
            const double slack = 1e-9 * std::max(1.0, std::fabs(truth[f]));
            if (e->low - slack <= truth[f] && truth[f] <= e->high + slack) ++counted.covered;
        }
    }
}

inline std::string number_text(double v, int decimals) {
    return fixed(v, decimals);
}

// coverage.csv: a row a cell.
inline std::string table_header() {
    return "figure,estimand,pumps,hour,capacity,runs,method,caution,intervals,covered,coverage\n";
}
inline std::string table_rows(const table& t) {
    std::string out;
    for (const auto& [k, c] : t) {
        const std::string name = figure_name(k.figure);
        out += name + "," + (k.figure < run_figures().size() ? "per_run" : "per_vehicle") + "," +
               std::to_string(k.config.pumps) + "," + hour_name(hour_of_order(k.config.hour)) +
               "," + std::to_string(k.config.capacity) + "," + std::to_string(k.runs) + "," +
               interval_method_name(k.method) + "," +
               (k.caution == caution_kind::none ? "none" : caution_name(k.caution)) + "," +
               std::to_string(c.intervals) + "," + std::to_string(c.covered) + "," +
               number_text(static_cast<double>(c.covered) / c.intervals, 3) + "\n";
    }
    return out;
}

// coverage_reference.csv: each figure's reference value, to 17 digits.
inline std::string reference_header() {
    return "figure,pumps,hour,capacity,value\n";
}
inline std::string reference_rows(const key& k, const std::vector<double>& truth) {
    std::string out;
    for (std::size_t f = 0; f < truth.size(); ++f) {
        if (!figure_applies(f, k.config())) continue;
        char value[40];
        std::snprintf(value, sizeof value, "%.17g", truth[f]);
        out += std::string(figure_name(f)) + "," + std::to_string(k.pumps) + "," +
               hour_name(hour_of_order(k.hour)) + "," + std::to_string(k.capacity) + "," + value +
               "\n";
    }
    return out;
}
// The reference values of coverage_reference.csv's text, by configuration.
inline std::map<key, std::vector<double>> read_reference(const std::string& text) {
    std::map<key, std::vector<double>> out;
    csv_reader reader{std::string_view(text)};
    std::vector<std::string> row;
    reader.next(row); // the header
    while (reader.next(row)) {
        hour_type h;
        if (row.size() != 5 || !hour_from_name(row[2], h))
            throw std::runtime_error("coverage_reference.csv: line " +
                                     std::to_string(reader.line()));
        const key k{std::stoi(row[1]), hour_order(h), std::stoi(row[3])};
        auto& values = out[k];
        values.resize(figure_count(), no_value);
        for (std::size_t f = 0; f < figure_count(); ++f)
            if (row[0] == figure_name(f)) values[f] = std::stod(row[4]);
    }
    return out;
}

// The lookup's lines: every cell of `base` (measured with `base`) whose intervals not
// otherwise cautioned, 50 or more, covered less than 92 %: at 300 batches, more than two standard
// errors below 95 %. (The BCa interval below bootstrap_runs is cautioned whatever the cell.)
inline std::string lookup_lines(const table& base) {
    std::string out =
        "// Made by coverage_table (tests/coverage_table.cpp): the measured cases whose "
        "intervals\n// not otherwise cautioned covered less than 92 %.\n";
    for (const auto& [k, c] : base) {
        // A case of few intervals (most of them cautioned otherwise) measures nothing.
        if (k.caution != caution_kind::none || c.intervals < 50) continue;
        if (k.method == interval_method::bootstrap && k.runs < bootstrap_runs) continue;
        if (100 * c.covered >= 92 * c.intervals) continue;
        out +=
            "{\"" + std::string(figure_name(k.figure)) + "\", " + std::to_string(k.config.pumps) +
            ", " + std::to_string(k.config.hour) + ", " + std::to_string(k.config.capacity) + ", " +
            std::to_string(k.runs) + ", " +
            (k.method == interval_method::t ? "interval_method::t" : "interval_method::bootstrap") +
            ", " + std::to_string(c.covered) + ", " + std::to_string(c.intervals) + "},\n";
    }
    return out;
}

// The headline: by method and n, the coverage of the intervals without a caution and of those
// with each caution, over every figure and configuration.
inline std::string headline(const table& t) {
    std::map<std::tuple<int, int, int>, cell> sums; // method, runs, caution
    for (const auto& [k, c] : t) {
        cell& s = sums[{static_cast<int>(k.method), k.runs, static_cast<int>(k.caution)}];
        s.intervals += c.intervals;
        s.covered += c.covered;
    }
    std::string out = "method,runs,caution,intervals,covered,coverage\n";
    for (const auto& [k, c] : sums) {
        const auto [method, runs, caution] = k;
        const auto kind = static_cast<caution_kind>(caution);
        out += std::string(interval_method_name(static_cast<interval_method>(method))) + "," +
               std::to_string(runs) + "," +
               (kind == caution_kind::none ? "none" : caution_name(kind)) + "," +
               std::to_string(c.intervals) + "," + std::to_string(c.covered) + "," +
               number_text(static_cast<double>(c.covered) / c.intervals, 3) + "\n";
    }
    return out;
}

} // namespace coverage_study
