// Configurations, a run's figures, and the CSV files an experiment writes.
#include "experiments/experiments.h"
#include "experiments/run_figures.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace experiments {

// ---- Configurations ---------------------------------------------------------------------------

const char* hour_name(hour_type hour) {
    switch (hour) {
    case peak_hour: return "peak";
    case moderate_hour: return "moderate";
    case offpeak_hour: return "offpeak";
    }
    return "?";
}

bool hour_from_name(const std::string& name, hour_type& hour) {
    // Searches through hour_name, so the names read and the names written cannot differ. The match
    // is exact, and `hour` is left as it was when nothing matches.
    for (hour_type h : {peak_hour, moderate_hour, offpeak_hour}) {
        if (name == hour_name(h)) {
            hour = h;
            return true;
        }
    }
    return false;
}

std::string clock_text(int seconds) {
    char text[16];
    // Second 45296 gives 45296 / 3600 = 12, 754 % 60 = 34 and 45296 % 60 = 56, so "12:34:56".
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

bool clock_from_text(const std::string& text, int& seconds) {
    unsigned h = 0, m = 0, s = 0;
    char end = 0;
    // The %c catches anything after the seconds: "1:02:03x" has eight characters but converts four
    // items, so it is refused. Exactly three conversions means that the text ended with the
    // seconds.
    if (text.size() != 8 || std::sscanf(text.c_str(), "%2u:%2u:%2u%c", &h, &m, &s, &end) != 3)
        return false;
    // %2u skips blanks and accepts single digits, so "1:02:  3" passes the scan with eight
    // characters. The fixed places of the colons refuse it here.
    if (text[2] != ':' || text[5] != ':' || h > 23 || m > 59 || s > 59) return false;
    // Written only once every check has passed, so a caller's value survives a failure. The result
    // lies between 0 and 86399.
    seconds = static_cast<int>(h * 3600 + m * 60 + s);
    return true;
}

namespace {
// Sets the order peak, moderate, offpeak without relying on the enumerators' own values.
int hour_rank(hour_type h) {
    return h == peak_hour ? 0 : h == moderate_hour ? 1 : 2;
}
// Both operators compare this one key, so two configurations are equal exactly when neither sorts
// before the other. Ordered maps keyed by configuration and the grouping in figure_store::add
// therefore agree. A new field of a configuration must be added here, or runs that differ only in
// it are merged.
auto key(const configuration& c) {
    return std::make_tuple(c.pumps, hour_rank(c.hour), c.capacity, c.clock_seconds, c.passrate);
}
} // namespace

bool operator<(const configuration& a, const configuration& b) {
    return key(a) < key(b);
}
bool operator==(const configuration& a, const configuration& b) {
    return key(a) == key(b);
}

// ---- Figures ----------------------------------------------------------------------------------

double mean_waiting(const run_row& run) {
    // A run that served no vehicle has a mean of 0, not 0 / 0.
    if (run.vehicles.empty()) return 0;
    double sum = 0;
    for (const auto& v : run.vehicles) sum += v.waiting;
    return sum / static_cast<double>(run.vehicles.size());
}

// ---- CSV --------------------------------------------------------------------------------------

void csv_field(std::string& line, const std::string& field) {
    // An empty line is what marks the first field, so a line's first field must not itself be
    // empty, or the comma after it is lost.
    if (!line.empty()) line += ',';
    // A field is quoted only when it holds a comma, a quote or a line end, and quotes inside it
    // are doubled: a"b,c becomes "a""b,c".
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        line += field;
        return;
    }
    line += '"';
    for (char c : field) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

std::vector<std::vector<std::string>> parse_csv(const std::string& text,
                                                std::vector<std::size_t>* first_lines) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    std::string field;
    // `any` tells a record that has begun from nothing at all. A last line holding just "" is
    // still a record, while a line end at the close of the text starts no further one.
    bool quoted = false, any = false;
    std::size_t line = 1, record_line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Counted before the quoted state is looked at, so line ends inside quoted fields move the
        // line number too.
        if (c == '\n') ++line;
        if (quoted) {
            if (c == '"') {
                // Two quotes inside a quoted field stand for one, and the second is skipped so
                // that it does not close the field.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            // Inside quotes, commas and line ends are data and must not reach the separators
            // below.
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
            any = true;
        } else if (c == '\r' || c == '\n') {
            // A CR with its LF is one line end. The LF is stepped over here and never reaches the
            // count at the top of the loop, so the line is counted here.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
                ++line;
            } else if (c == '\r') {
                ++line;
            }
            // The last field has no comma after it and is added at the line end. A blank line
            // therefore gives a record of one empty field.
            fields.push_back(field);
            records.push_back(fields);
            if (first_lines != nullptr) first_lines->push_back(record_line);
            record_line = line;
            fields.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // Keeps a last record that has no line end after it.
    if (any || !field.empty() || !fields.empty()) {
        fields.push_back(field);
        records.push_back(fields);
        if (first_lines != nullptr) first_lines->push_back(record_line);
    }
    return records;
}

std::string fixed(double value, int decimals) {
    // The largest double has 309 digits before the point, so there is room for it with its sign
    // and the few decimals used here.
    char text[400];
    // With 3 decimals the bound is 0.0005, so -0.0004 becomes 0 and is written "0.000".
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0; // no "-0.000"
    // Infinities are written as "nan" too, so a column holds either a plain decimal number or that
    // one word.
    if (!std::isfinite(value)) return "nan";
#if defined(__cpp_lib_to_chars)
    auto [end, ec] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (ec != std::errc{}) return "nan";
    return {text, end};
#else
    // A library without floating-point to_chars (the page's): printf writes the same digits, and
    // with a '.' in the C locale, which the program never leaves.
    int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) return "nan";
    return {text, static_cast<std::size_t>(n)};
#endif
}

const char* event_name(event_kind kind) {
    switch (kind) {
    case event_kind::arrival: return "arrival";
    case event_kind::turned_away: return "turned_away";
    case event_kind::waiting_started: return "waiting_started";
    case event_kind::service_started: return "service_started";
    case event_kind::service_ended: return "service_ended";
    case event_kind::departure: return "departure";
    case event_kind::tank_dry: return "tank_dry";
    case event_kind::run_end: return "run_end";
    }
    return "?";
}

const char* kind_name(int kind) {
    static const char* const names[] = {"Bike", "Car", "Jeep"};
    // The range check comes before the index, so an unknown kind gives "?" and does not read past
    // the table.
    return kind >= 0 && kind <= 2 ? names[kind] : "?";
}

std::vector<report_record> report_records(const std::string& bytes) {
    auto word = [&](std::size_t at) {
        // The low byte comes first. The casts to unsigned char keep a byte of 0x80 or more from
        // being sign-extended into the other half: 34 12 in hexadecimal gives 0x1234, and FF FF
        // gives -1.
        return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                         (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    // Six bytes make a record of three words, and the division drops an unfinished tail: 20 bytes
    // give 3 records and the last 2 bytes are ignored.
    std::vector<report_record> records(bytes.size() / 6);
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i] = {word(6 * i), word(6 * i + 2), word(6 * i + 4)};
    return records;
}

namespace {

// Must name the same columns in the same order as config_fields writes them, as all three CSV
// headers begin with it.
const char* const config_header = "pumps,hour,capacity,start,passrate";

} // namespace

void config_fields(std::string& line, const configuration& c) {
    csv_field(line, std::to_string(c.pumps));
    csv_field(line, hour_name(c.hour));
    csv_field(line, std::to_string(c.capacity));
    csv_field(line, clock_text(c.clock_seconds));
    csv_field(line, std::to_string(c.passrate));
}

namespace {

std::string share_text(double share) {
    return fixed(share, 4);
}

// Passes of the simulation loop as seconds: enough decimals that the passes come back whole at
// any pass rate.
std::string pass_time_text(std::int64_t passes, int passrate) {
    // The cast makes this a floating-point division: 7 passes at a rate of 4 give "1.750000",
    // where whole numbers would give 1.
    return fixed(static_cast<double>(passes) / passrate, 6);
}

// The columns of runs.csv after its counts and times that are figures of run_figures, in order.
const char* const queue_columns[] = {
    "lane1_queued_mean",     "lane2_queued_mean", "queued_mean", "lane1_in_station_mean",
    "lane2_in_station_mean", "in_station_mean",   "full_share",  "queue_time_mean_s",
    "station_time_mean_s",   "departed_per_hour"};

} // namespace

std::string vehicles_csv_header() {
    return std::string(config_header) +
           ",replication,seed,serial,kind,litres,waiting_s,arrival_s,service_start_s,"
           "service_end_s,pump\r\n";
}

std::string vehicles_csv_rows(const run_row& run) {
    std::string out;
    for (const auto& v : run.vehicles) {
        std::string line;
        config_fields(line, run.config);
        csv_field(line, std::to_string(run.replication));
        csv_field(line, std::to_string(run.seed));
        csv_field(line, std::to_string(v.serial));
        csv_field(line, kind_name(v.kind));
        csv_field(line, std::to_string(v.litres));
        csv_field(line, std::to_string(v.waiting));
        csv_field(line, std::to_string(v.arrival));
        csv_field(line, std::to_string(v.service_start));
        // A negative end means there is none to report, and the field stays empty so that the pump
        // keeps its column.
        csv_field(line, v.service_end < 0 ? std::string() : std::to_string(v.service_end));
        csv_field(line, std::to_string(v.pump));
        out += line + "\r\n";
    }
    return out;
}

std::string runs_csv_header() {
    std::string out = std::string(config_header) +
                      ",replication,seed,arrivals,served,turned_away,left_queued,litres,length_s,"
                      "waiting_mean_s,waiting_median_s,waiting_p90_s,waiting_max_s,pump1_busy_s,"
                      "pump2_busy_s,pump1_busy_share,pump2_busy_share,departed,time_s";
    // The text is not empty by now, so csv_field puts a comma before each name.
    for (const char* column : queue_columns) csv_field(out, column);
    return out + "\r\n";
}

std::string runs_csv_rows(const run_row& run) {
    std::vector<int> waits;
    for (const auto& v : run.vehicles) waits.push_back(v.waiting);
    std::sort(waits.begin(), waits.end());
    // The waits are in ascending order, so the longest is the last.
    const int max_wait = waits.empty() ? 0 : waits.back();
    // A run of no length is divided by 1 instead of 0. Being a double, it also keeps the shares
    // fractional: 45 busy seconds of 60 give "0.7500".
    double length = run.length > 0 ? run.length : 1;
    std::string line;
    config_fields(line, run.config);
    csv_field(line, std::to_string(run.replication));
    csv_field(line, std::to_string(run.seed));
    csv_field(line, std::to_string(run.arrivals));
    csv_field(line, std::to_string(run.served));
    csv_field(line, std::to_string(run.turned_away));
    csv_field(line, std::to_string(run.left_queued));
    csv_field(line, std::to_string(run.litres));
    csv_field(line, std::to_string(run.length));
    csv_field(line, fixed(mean_waiting(run), 3));
    for (double p : {0.5, 0.9}) csv_field(line, fixed(quantile(waits, p), 1));
    csv_field(line, std::to_string(max_wait));
    csv_field(line, std::to_string(run.busy[0]));
    // With one pump the second pump's fields are left empty but still written, so every row has as
    // many columns as the header.
    csv_field(line, run.config.pumps == 2 ? std::to_string(run.busy[1]) : std::string());
    csv_field(line, share_text(run.busy[0] / length));
    csv_field(line, run.config.pumps == 2 ? share_text(run.busy[1] / length) : std::string());
    csv_field(line, std::to_string(run.queues.departed));
    csv_field(line, pass_time_text(run.queues.passes, run.config.passrate));
    for (const char* column : queue_columns) {
        // Looked up by the column's name, and the header walks the same list, so names and values
        // stay in step. A figure that does not apply to the configuration is not computed and
        // leaves an empty field.
        const run_figure& f = run_figure_named(column);
        csv_field(line, f.applies(run.config) ? fixed(f.value(run), f.decimals) : std::string());
    }
    return line + "\r\n";
}

std::string events_csv_header() {
    return std::string(config_header) +
           ",replication,seed,event,vehicle,serial,kind,litres,lane,lane1_queued,lane2_queued,"
           "in_station,clock_s,time_s\r\n";
}

std::string events_csv_rows(const run_row& run) {
    std::string out;
    std::string prefix;
    // The columns shared by all the run's events are built once and copied into each line.
    config_fields(prefix, run.config);
    csv_field(prefix, std::to_string(run.replication));
    csv_field(prefix, std::to_string(run.seed));
    // Zero and below stand for no value here and give an empty field.
    auto whole = [](int value) { return value > 0 ? std::to_string(value) : std::string(); };
    for (const event_row& e : run.events) {
        std::string line = prefix;
        const bool made = e.vehicle_kind >= 0; // a vehicle that came and was not turned away
        csv_field(line, event_name(e.kind));
        csv_field(line, whole(e.vehicle));
        csv_field(line, whole(e.serial));
        csv_field(line, made ? kind_name(e.vehicle_kind) : "");
        // Not passed through `whole`, so a vehicle with 0 litres shows "0", while an event without
        // a vehicle kind shows nothing.
        csv_field(line, made ? std::to_string(e.litres) : std::string());
        csv_field(line, whole(e.lane));
        // An empty queue is a real figure and is written as 0, unlike a missing lane or serial.
        csv_field(line, std::to_string(e.queued[0]));
        csv_field(line, run.config.pumps == 2 ? std::to_string(e.queued[1]) : std::string());
        csv_field(line, std::to_string(e.in_station));
        csv_field(line, std::to_string(e.clock_s));
        csv_field(line, pass_time_text(e.passes, run.config.passrate));
        out += line + "\r\n";
    }
    return out;
}

std::string vehicles_csv(const std::vector<run_row>& runs) {
    // The header comes once, and the row functions leave it out so that rows of many runs can be
    // joined. Without runs the result is the header alone.
    std::string out = vehicles_csv_header();
    for (const auto& run : runs) out += vehicles_csv_rows(run);
    return out;
}

std::string runs_csv(const std::vector<run_row>& runs) {
    std::string out = runs_csv_header();
    for (const auto& run : runs) out += runs_csv_rows(run);
    return out;
}

} // namespace experiments
