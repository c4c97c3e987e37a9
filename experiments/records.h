// The layout of the records an experiment keeps, described once: the columns of a run's
// configuration and of the rows of each results file (runs.csv, vehicles.csv, events.csv), each
// with its name, its value, the range a reader takes, its decimals and its unit. The files'
// header rows and rows, the reader with its checks of every value's range, a configuration as
// text (as --baseline reads it) and the results a batch's workers send their parent are all made
// from these tables; so is any other writer of them (experiment.json's configurations).
#pragma once

#include "experiments/experiments.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace experiments {

// How a column's values are written.
enum class column_type {
    whole,   // a whole number
    decimal, // a number with `decimals` digits after the point
    word,    // a name: word(index) for an index from low to high
    clock,   // a time of day HH:MM:SS, from seconds since midnight
    passes,  // passes of the simulation loop, written as seconds at the configuration's rate
};

// A column's values are numbers (a word's is its index, a clock's its seconds, whole numbers and
// passes exactly so); an empty field is no_value.
inline constexpr double no_value = std::numeric_limits<double>::quiet_NaN();
inline bool is_value(double v) {
    return !std::isnan(v);
}

// One column of the rows of Item (a configuration, a run, a run's vehicle or its event).
template <typename Item>
struct column {
    // In the header row, and as --baseline names a configuration's part.
    const char* name;
    column_type type = column_type::whole;
    // The value written, and the value read back into an item: none for a column made of the
    // others, which is written only.
    double (*get)(const Item&) = nullptr;
    void (*set)(Item&, double value) = nullptr;
    // What a reader takes of a whole number (of a word, the indices of its names): from low to
    // high, a multiple of step.
    std::int64_t low = 0, high = 0;
    int step = 1;
    int decimals = 0;      // of a decimal, as written
    const char* unit = ""; // what the numbers count: "s", "L", "vehicles", ...; "" for none
    bool optional = false; // an empty field is a value, no_value
    // The configurations that have the column (none: all); the others' fields are empty and
    // are not read back.
    bool (*applies)(const configuration&) = nullptr;
    const char* (*word)(int index) = nullptr; // a word column's names
    const char* words = nullptr;              // what they are, for a message: "peak, ..."
    const char* record_name = nullptr;        // the name experiment.json gives it, if another
};

template <typename Item>
using columns = std::span<const column<Item>>;

// A configuration's five columns, which begin every file's rows: pumps, hour, capacity, start
// (experiment.json's "clock", the --clock of a batch) and passrate.
columns<configuration> config_columns();
// runs.csv's columns after the configuration's: the run's replication and seed (the first two,
// key_columns(), which begin vehicles.csv's and events.csv's rows too), its counts and times,
// and its figures.
columns<run_row> run_columns();
columns<run_row> key_columns();
columns<vehicle_row> vehicle_columns();
columns<event_row> event_columns();

// The order of an hour among the configurations (peak 0, moderate 1, offpeak 2): its index as a
// word, and the hour of an index.
int hour_order(hour_type hour);
hour_type hour_of_order(int order);

// Passes of the loop at `passrate` a second appended as seconds, as fixed(passes / passrate, 6).
void append_seconds_of_passes(std::string& line, double passes, int passrate);

// A column's value appended to a row as the files write it: nothing (an empty field) for
// no_value. The configuration is the row's (passes are written at its rate).
template <typename Item>
void append_cell(std::string& line, const column<Item>& c, double value,
                 const configuration& config) {
    if (!is_value(value)) return;
    switch (c.type) {
    case column_type::whole: {
        char text[24];
        auto end = std::to_chars(text, text + sizeof text, static_cast<std::int64_t>(value)).ptr;
        line.append(text, end);
        return;
    }
    case column_type::decimal: line += fixed(value, c.decimals); return;
    case column_type::word: line += c.word(static_cast<int>(value)); return;
    case column_type::clock: line += clock_text(static_cast<int>(value)); return;
    case column_type::passes: append_seconds_of_passes(line, value, config.passrate); return;
    }
}

// A field read back as the column writes it, within the column's range or not (the reader
// checks that); false for a text the column cannot have written. The configuration is the
// row's.
template <typename Item>
bool parse_cell(const column<Item>& c, std::string_view text, double& value,
                const configuration& config);

// The header row of columns, without its line end, appended to `line`.
template <typename Item>
void append_names(std::string& line, columns<Item> cs) {
    for (const auto& c : cs) csv_field(line, c.name);
}

// A configuration as --baseline reads it: "pumps=1,hour=peak,capacity=100,start=10:00:00,
// passrate=120".
std::string config_text(const configuration& c);

// The results files of a batch, in the order they are written: vehicles.csv, runs.csv and
// events.csv, each a header row and then each run's rows in turn.
struct results_file {
    const char* name;
    std::string (*header)();
    std::string (*rows)(const run_row& run);
};
std::span<const results_file> results_files();

// A run's rows of each of results_files(), in that order: what a worker sends its parent, what
// is appended to the files. Without events, its events.csv rows are left empty (a batch that
// writes no events.csv).
using run_rows = std::array<std::string, 3>;
run_rows rows_of(const run_row& run, bool with_events = true);

// A run read back from its rows as results_reader reads a directory's, with every check, when
// they hold one run and all of it. Without events (a run that recorded none) its events.csv rows
// are empty and are not read. Throws std::runtime_error saying what is wrong.
run_row read_run(const run_rows& rows, bool with_events = true);

} // namespace experiments
