// Configurations, a run's figures, the layout of the records an experiment keeps (records.h)
// and the CSV files it writes.
#include "experiments/experiments.h"
#include "experiments/records.h"
#include "experiments/run_figures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <type_traits>
#include <vector>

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

// Tries the names hour_name gives, so the two cannot disagree. The match is exact, case included,
// and hour is left alone when nothing matches.
bool hour_from_name(const std::string& name, hour_type& hour) {
    for (hour_type h : {peak_hour, moderate_hour, offpeak_hour}) {
        if (name == hour_name(h)) {
            hour = h;
            return true;
        }
    }
    return false;
}

std::string clock_text(int seconds) {
    // Two digits hold the hours only below 100, so this branch takes 0 to 359999 s; the rest goes
    // to snprintf. 3661 s becomes 1, 1 and 1, written 01:01:01.
    if (seconds >= 0 && seconds < 100 * 3600) {
        const int parts[3] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
        std::string text = "00:00:00";
        for (int k = 0; k < 3; ++k) {
            // Part k starts at character 3 * k, which steps over the colons already in the text.
            text[static_cast<std::size_t>(3 * k)] = static_cast<char>('0' + parts[k] / 10);
            text[static_cast<std::size_t>(3 * k + 1)] = static_cast<char>('0' + parts[k] % 10);
        }
        return text;
    }
    // Enough for any 32-bit int: the longest text is like -596522:-59:-59, 15 characters and the
    // closing null.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

bool clock_from_text(const std::string& text, int& seconds) {
    // HH:MM:SS, each part two characters: two digits, or one after a space, a '+' or "-0" (as
    // the parts have always been read, by scanf's "%2u").
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Reads the characters at `at` and `at + 1` with no check of the length, so it may be called
    // only once the size is known to be 8.
    auto part = [&](std::size_t at, int& value) {
        const char a = text[at], b = text[at + 1];
        if (!digit(b)) return false;
        if (digit(a))
            value = 10 * (a - '0') + (b - '0');
        else if (a == '+' || a == ' ' || (a >= '\t' && a <= '\r') || (a == '-' && b == '0'))
            value = b - '0';
        else
            return false;
        return true;
    };
    // The order of the tests matters: the size comes first and guards each index after it.
    // "+7:05:-0" passes, as 7, 5 and 0, and gives 7 * 3600 + 5 * 60 = 25500 s. On failure seconds
    // keeps its value.
    int h = 0, m = 0, s = 0;
    if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !part(0, h) || !part(3, m) ||
        !part(6, s) || h > 23 || m > 59 || s > 59)
        return false;
    seconds = h * 3600 + m * 60 + s;
    return true;
}

namespace {
// Hours sort by hour_order, peak first, and not by the value of the enumerator. The fields stand
// in the same order as the columns of config_table.
auto key(const configuration& c) {
    return std::make_tuple(c.pumps, hour_order(c.hour), c.capacity, c.start, c.passrate);
}
} // namespace

bool operator<(const configuration& a, const configuration& b) {
    return key(a) < key(b);
}
// Compares the same key as operator<, so the two agree on which configurations are the same. A
// field added to the configuration has to go into key() to count in either.
bool operator==(const configuration& a, const configuration& b) {
    return key(a) == key(b);
}

// ---- Figures ----------------------------------------------------------------------------------

double waiting_total(const run_row& run) {
    // The waits are whole seconds, and a double adds whole numbers exactly up to 2^53, so the
    // total has no rounding in it.
    double sum = 0;
    for (const auto& v : run.vehicles) sum += v.waiting;
    return sum;
}

double mean_waiting(const run_row& run) {
    // A run that served nobody has a mean of 0, not a division by zero.
    if (run.vehicles.empty()) return 0;
    return waiting_total(run) / static_cast<double>(run.vehicles.size());
}

// ---- CSV --------------------------------------------------------------------------------------

void csv_field(std::string& line, const std::string& field) {
    if (!line.empty()) line += ',';
    // Only a comma, a quote or a line break makes quoting necessary. Inside the quotes each quote
    // is doubled, so 5" pipe is written "5"" pipe".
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

std::string fixed(double value, int decimals) {
    // The largest double has 309 digits before the point, which leaves room for a sign, the point
    // and the decimals.
    char text[400];
    // No "-0.000".
    static constexpr double half_units[] = {0.5, 0.05, 0.005, 5e-4, 5e-5, 5e-6, 5e-7};
    // The table covers 0 to 6 decimals; other counts are worked out with pow.
    const double half_unit = decimals >= 0 && decimals < static_cast<int>(std::size(half_units))
                                 ? half_units[decimals]
                                 : 0.5 * std::pow(10.0, -decimals);
    // A value that would round to zero loses its sign first: with 3 decimals the half unit is
    // 0.0005, so -0.0004 is written 0.000. A NaN fails the comparison and is caught by the next
    // line.
    if (std::fabs(value) < half_unit) value = 0;
    // Infinities are written as nan too.
    if (!std::isfinite(value)) return "nan";
#if defined(__cpp_lib_to_chars)
    auto [end, ec] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // Reached when the text does not fit, as with a very large number of decimals.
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

void append_seconds_of_passes(std::string& line, double passes, int passrate) {
    // In whole millionths of a second, rounded to the nearest, when that is what fixed() writes
    // of the double passes / passrate: below 4e9 passes the double is nearer to the quotient than
    // any half-millionth that the quotient is not, so both round alike but at a tie, which is
    // left to fixed().
    if (passes >= 0 && passes < 4e9 && passes == std::floor(passes) && passrate > 0) {
        const auto rate = static_cast<std::uint64_t>(passrate);
        // Cannot overflow: below 4e9 passes the product is below 4e15, and 64 bits hold about
        // 1.8e19.
        const std::uint64_t millionths = static_cast<std::uint64_t>(passes) * 1000000;
        std::uint64_t q = millionths / rate;
        const std::uint64_t rest = millionths % rate;
        // Twice the remainder against the rate tells which side of the half the quotient lies on.
        // 2 passes at 3 a second give 2000000 / 3 = 666666, remainder 2; as 4 > 3 it becomes
        // 666667, written 0.666667. 1 pass at 128 a second leaves 64, a tie, and goes to fixed().
        if (2 * rest != rate) {
            if (2 * rest > rate) ++q;
            char text[32];
            char* end = std::to_chars(text, text + sizeof text, q / 1000000).ptr;
            *end++ = '.';
            // Filled from the right with all six digits, so leading zeros are kept: a fraction of
            // 45 is written 000045. end itself stays just after the point, hence end + 6 below.
            std::uint64_t fraction = q % 1000000;
            for (int k = 5; k >= 0; --k, fraction /= 10)
                end[k] = static_cast<char>('0' + fraction % 10);
            line.append(text, end + 6);
            return;
        }
    }
    // Ties, negative or fractional counts, very large ones and a rate that is not positive come
    // here. A rate of 0 gives an infinity or a NaN, which fixed() writes as nan.
    line += fixed(passes / passrate, 6);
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

// The index is checked, so a kind outside 0 to 2 gives "?" and does not read past the names.
const char* kind_name(int kind) {
    static const char* const names[] = {"Bike", "Car", "Jeep"};
    return kind >= 0 && kind <= 2 ? names[kind] : "?";
}

std::vector<report_record> report_records(const std::string& bytes) {
    // Two bytes, low one first, as a signed 16-bit number: 2C 01 is 300 and FF FF is -1. Without
    // the casts to unsigned char a byte of 80 or more (hexadecimal) could be sign-extended and
    // spoil the high half.
    auto word = [&](std::size_t at) {
        return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                         (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    // Three words make a record of 6 bytes. Bytes left over at the end are ignored, so 14 bytes
    // give 2 records.
    std::vector<report_record> records(bytes.size() / 6);
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i] = {word(6 * i), word(6 * i + 2), word(6 * i + 4)};
    return records;
}

// ---- The record layout --------------------------------------------------------------------------

int hour_order(hour_type hour) {
    // The hour's number in the records and in the sort order, fixed here apart from the
    // enumerators' own values. hour_of_order is its inverse for 0 to 2, so a change to one needs
    // the same change to the other.
    return hour == peak_hour ? 0 : hour == moderate_hour ? 1 : 2;
}

hour_type hour_of_order(int order) {
    return order == 0 ? peak_hour : order == 1 ? moderate_hour : offpeak_hour;
}

namespace {

// Upper ends for the columns' ranges. Both are far below 2^53, so a column's double holds each
// whole number up to them exactly.
constexpr std::int64_t most = 2147483647; // an int
constexpr std::int64_t most_u32 = 4294967295LL;

// The value of a member, and a value stored in it.
template <typename>
struct member_of;
// Takes a pointer to member apart into the item's type and the member's, so that the templates
// below need only the member: &configuration::pumps already tells them both.
template <typename Item, typename T>
struct member_of<T Item::*> {
    using item = Item;
    using type = T;
};
template <auto member>
double value_of(const typename member_of<decltype(member)>::item& item) {
    return static_cast<double>(item.*member);
}
// The cast drops a fraction and checks no range. The value must therefore fit the member already,
// and must not be no_value; store_or_zero is the one for columns that may be empty.
template <auto member>
void store(typename member_of<decltype(member)>::item& item, double value) {
    item.*member = static_cast<typename member_of<decltype(member)>::type>(value);
}
// A whole number that is a member of its item, written and read back as it is: its column from
// low to high, counting unit.
template <auto member>
column<typename member_of<decltype(member)>::item> kept(const char* name, std::int64_t low,
                                                        std::int64_t high, const char* unit = "") {
    // Getter and setter come from the same member, so a value stored is the value read back. The
    // columns in these tables that have no setter can be written to a row but not stored into an
    // item.
    return {.name = name,
            .get = value_of<member>,
            .set = store<member>,
            .low = low,
            .high = high,
            .unit = unit};
}
// A whole number that is none unless above 0, and none read back as 0.
template <auto member>
double positive(const typename member_of<decltype(member)>::item& item) {
    // Zero and below count as none. Together with store_or_zero a 0 goes out as no value and comes
    // back as 0.
    return item.*member > 0 ? static_cast<double>(item.*member) : no_value;
}
template <auto member>
void store_or_zero(typename member_of<decltype(member)>::item& item, double value) {
    item.*member = is_value(value) ? static_cast<int>(value) : 0;
}

// A number counted from 1 that a member of its item holds once it has one (0 before): none
// until then, and none read back as 0.
template <auto member>
column<typename member_of<decltype(member)>::item> counted(const char* name) {
    // Starts at 1, since 0 in the member means that there is no number yet, and is optional for
    // the same reason.
    return {.name = name,
            .get = positive<member>,
            .set = store_or_zero<member>,
            .low = 1,
            .high = most,
            .optional = true};
}

bool two_pumps(const configuration& c) {
    return c.pumps == 2;
}
const char* hour_word(int order) {
    return hour_name(hour_of_order(order));
}
const char* event_word(int kind) {
    return event_name(static_cast<event_kind>(kind));
}

// The order here is the order of the fields in each CSV row and in config_text. Hours travel as
// their order number, 0 to 2, and are turned to a word by hour_word. Capacity goes from 100 to 800
// in steps of 50. Designated initialisers have to follow the order in which column declares its
// members.
const column<configuration> config_table[] = {
    kept<&configuration::pumps>("pumps", 1, 2, "pumps"),
    {.name = "hour",
     .type = column_type::word,
     .get = [](const configuration& c) { return static_cast<double>(hour_order(c.hour)); },
     .set = [](configuration& c, double v) { c.hour = hour_of_order(static_cast<int>(v)); },
     .low = 0,
     .high = 2,
     .word = hour_word,
     .words = "peak, moderate or offpeak"},
    {.name = "capacity",
     .get = value_of<&configuration::capacity>,
     .set = store<&configuration::capacity>,
     .low = 100,
     .high = 800,
     .step = 50,
     .unit = "L"},
    {.name = "start",
     .type = column_type::clock,
     .get = value_of<&configuration::start>,
     .set = store<&configuration::start>,
     .low = 0,
     .high = 24 * 3600 - 1,
     .unit = "s",
     .record_name = "clock"},
    kept<&configuration::passrate>("passrate", 1, 10000, "passes/s"),
};

// The p-quantile of a run's waiting.
double waiting_quantile(const run_row& run, double p) {
    // Sorts a copy, so the run's vehicles keep the order in which vehicles.csv lists them. The
    // median and the 90th percentile each make their own copy.
    std::vector<int> waits;
    waits.reserve(run.vehicles.size());
    for (const auto& v : run.vehicles) waits.push_back(v.waiting);
    std::sort(waits.begin(), waits.end());
    return quantile(waits, p);
}

// A pump's busy time over the run's length (over 1 s for a run of none).
double busy_over_length(const run_row& run, int pump) {
    // The length is held as a double, so the division below keeps its fraction: 90 s busy in a run
    // of 3600 s is 0.025.
    const double length = run.length > 0 ? run.length : 1;
    return run.busy[pump] / length;
}

// The columns of runs.csv after its counts and times that are figures of run_figures, in order.
const char* const figure_columns[] = {
    "lane1_queued_mean",     "lane2_queued_mean", "queued_mean", "lane1_in_station_mean",
    "lane2_in_station_mean", "in_station_mean",   "full_share",  "queue_time_mean_s",
    "station_time_mean_s",   "departed_per_hour"};

// Replication and seed must stay the first two columns, as key_columns() takes exactly those and
// puts them at the front of the rows of the other files. The column order is also the field order
// of runs.csv.
std::vector<column<run_row>> make_run_table() {
    std::vector<column<run_row>> table = {
        kept<&run_row::replication>("replication", 0, most_u32),
        kept<&run_row::seed>("seed", 0, most_u32),
        kept<&run_row::phase_us>("phase_us", 0, 999999, "us"),
        kept<&run_row::arrivals>("arrivals", 0, most, "vehicles"),
        kept<&run_row::served>("served", 0, most, "vehicles"),
        kept<&run_row::turned_away>("turned_away", 0, most, "vehicles"),
        kept<&run_row::left_queued>("left_queued", 0, most, "vehicles"),
        kept<&run_row::litres>("litres", 0, 800, "L"),
        kept<&run_row::length>("length_s", 1, most, "s"),
        {.name = "waiting_mean_s",
         .type = column_type::decimal,
         .get = mean_waiting,
         .decimals = 3,
         .unit = "s"},
        {.name = "waiting_median_s",
         .type = column_type::decimal,
         .get = [](const run_row& r) { return waiting_quantile(r, 0.5); },
         .decimals = 1,
         .unit = "s"},
        {.name = "waiting_p90_s",
         .type = column_type::decimal,
         .get = [](const run_row& r) { return waiting_quantile(r, 0.9); },
         .decimals = 1,
         .unit = "s"},
        {.name = "waiting_max_s",
         .get =
             [](const run_row& r) {
                 // Starts from 0, which is also the answer for a run without vehicles.
                 int most_waiting = 0;
                 for (const auto& v : r.vehicles) most_waiting = std::max(most_waiting, v.waiting);
                 return static_cast<double>(most_waiting);
             },
         .unit = "s"},
        {.name = "pump1_busy_s",
         .get = [](const run_row& r) { return static_cast<double>(r.busy[0]); },
         .set = [](run_row& r, double v) { r.busy[0] = static_cast<int>(v); },
         .high = most,
         .unit = "s"},
        {.name = "pump2_busy_s",
         .get = [](const run_row& r) { return static_cast<double>(r.busy[1]); },
         .set = [](run_row& r, double v) { r.busy[1] = static_cast<int>(v); },
         .high = most,
         .unit = "s",
         .applies = two_pumps},
        {.name = "pump1_busy_share",
         .type = column_type::decimal,
         .get = [](const run_row& r) { return busy_over_length(r, 0); },
         .decimals = 4},
        {.name = "pump2_busy_share",
         .type = column_type::decimal,
         .get = [](const run_row& r) { return busy_over_length(r, 1); },
         .decimals = 4,
         .applies = two_pumps},
        {.name = "departed",
         .get = [](const run_row& r) { return static_cast<double>(r.queues.departed); },
         .set = [](run_row& r, double v) { r.queues.departed = static_cast<int>(v); },
         .high = most,
         .unit = "vehicles"},
        {.name = "time_s",
         .type = column_type::passes,
         .get = [](const run_row& r) { return static_cast<double>(r.queues.passes); },
         .unit = "s"},
    };
    for (const char* name : figure_columns) {
        // Name, value, decimals and the test of whether it applies all come from the figure
        // itself, so the column in runs.csv cannot drift from the figure used elsewhere. The names
        // in figure_columns have to match those of the run figures.
        const run_figure& f = run_figure_named(name);
        table.push_back({.name = f.name,
                         .type = column_type::decimal,
                         .get = f.value,
                         .decimals = f.decimals,
                         .applies = f.applies});
    }
    // The totals the per-vehicle figures are pooled from (pooled.h), exact: the seconds waited by
    // the run's served vehicles, and their times from arrival to service start and to departure.
    table.push_back({.name = "waiting_total_s", .get = waiting_total, .unit = "s"});
    // The getter gives a count of passes although the unit is seconds; the column's type marks it
    // as passes. A count is whole, so nothing is rounded before it reaches the cell.
    table.push_back(
        {.name = "queue_time_total_s",
         .type = column_type::passes,
         .get = [](const run_row& r) { return static_cast<double>(r.queues.queue_passes); },
         .unit = "s"});
    table.push_back(
        {.name = "station_time_total_s",
         .type = column_type::passes,
         .get = [](const run_row& r) { return static_cast<double>(r.queues.station_passes); },
         .unit = "s"});
    return table;
}

// Kinds run from 0 to 2, the same range that kind_name has names for; a new kind needs both
// changed. A service that has not ended is held as -1, goes out as none and comes back as -1.
const column<vehicle_row> vehicle_table[] = {
    kept<&vehicle_row::serial>("serial", 1, most),
    {.name = "kind",
     .type = column_type::word,
     .get = value_of<&vehicle_row::kind>,
     .set = store<&vehicle_row::kind>,
     .low = 0,
     .high = 2,
     .word = kind_name,
     .words = "Bike, Car or Jeep"},
    kept<&vehicle_row::litres>("litres", 0, 800, "L"),
    kept<&vehicle_row::waiting>("waiting_s", 0, most, "s"),
    kept<&vehicle_row::arrival>("arrival_s", 0, most, "s"),
    kept<&vehicle_row::service_start>("service_start_s", 0, most, "s"),
    {.name = "service_end_s", // none while the service is still under way at the run's end
     .get = [](const vehicle_row& v) { return v.service_end < 0 ? no_value : v.service_end; },
     .set = [](vehicle_row& v,
               double t) { v.service_end = is_value(t) ? static_cast<int>(t) : -1; },
     .high = most,
     .unit = "s",
     .optional = true},
    kept<&vehicle_row::pump>("pump", 1, 2),
};

// A vehicle's kind and litres, none for an event of no vehicle that came into the station.
const column<event_row> event_table[] = {
    {.name = "event",
     .type = column_type::word,
     .get = [](const event_row& e) { return static_cast<double>(e.kind); },
     .set = [](event_row& e, double v) { e.kind = static_cast<event_kind>(v); },
     .low = 0,
     .high = static_cast<int>(event_kind::run_end),
     .word = event_word,
     .words = "an event"},
    counted<&event_row::vehicle>("vehicle"),
    counted<&event_row::serial>("serial"),
    {.name = "kind",
     .type = column_type::word,
     .get = [](const event_row& e) { return e.vehicle_kind >= 0 ? e.vehicle_kind : no_value; },
     .set = [](event_row& e, double v) { e.vehicle_kind = is_value(v) ? static_cast<int>(v) : -1; },
     .low = 0,
     .high = 2,
     .optional = true,
     .word = kind_name,
     .words = "Bike, Car or Jeep"},
    {.name = "litres",
     .get = [](const event_row& e) { return e.vehicle_kind >= 0 ? e.litres : no_value; },
     .set = store_or_zero<&event_row::litres>,
     .high = 800,
     .unit = "L",
     .optional = true},
    {.name = "lane",
     .get = positive<&event_row::lane>,
     .set = store_or_zero<&event_row::lane>,
     .low = 1,
     .high = 2,
     .optional = true},
    {.name = "lane1_queued",
     .get = [](const event_row& e) { return static_cast<double>(e.queued[0]); },
     .set = [](event_row& e, double v) { e.queued[0] = static_cast<int>(v); },
     .high = 5,
     .unit = "vehicles"},
    {.name = "lane2_queued",
     .get = [](const event_row& e) { return static_cast<double>(e.queued[1]); },
     .set = [](event_row& e, double v) { e.queued[1] = is_value(v) ? static_cast<int>(v) : 0; },
     .high = 5,
     .unit = "vehicles",
     .optional = true,
     .applies = two_pumps},
    kept<&event_row::in_station>("in_station", 0, most, "vehicles"),
    kept<&event_row::clock_s>("clock_s", 0, most, "s"),
    {.name = "time_s",
     .type = column_type::passes,
     .get = value_of<&event_row::passes>,
     .set = store<&event_row::passes>,
     .unit = "s"},
};

// A row's fields after those before it, each with its comma.
template <typename Item>
void append_fields(std::string& line, columns<Item> cs, const configuration& config,
                   const Item& item) {
    for (const auto& c : cs) {
        line += ',';
        // The comma above is written even when the column does not apply, so each row has as many
        // fields as the header. With one pump, pump2_busy_s is simply an empty field between two
        // commas.
        if (c.applies == nullptr || c.applies(config)) append_cell(line, c, c.get(item), config);
    }
}

// The fields that begin each of a run's rows in every file: its configuration, replication and
// seed.
std::string row_start(const run_row& run) {
    // config_fields has to come first: on an empty line it writes no leading comma, while
    // append_fields puts one before each of its fields.
    std::string line;
    config_fields(line, run.config);
    append_fields(line, key_columns(), run.config, run);
    return line;
}

template <typename Item>
std::string header_of(columns<Item> own) {
    std::string line;
    append_names(line, config_columns());
    // The run columns already begin with replication and seed; adding the key columns there as
    // well would name them twice. The other files need them added, to match what row_start writes.
    if constexpr (!std::is_same_v<Item, run_row>) append_names(line, key_columns());
    append_names(line, own);
    return line + "\r\n";
}

} // namespace

// These functions hand out views, not copies. The tables behind them are static, so a view stays
// good for as long as the program runs.
columns<configuration> config_columns() {
    return config_table;
}
columns<run_row> run_columns() {
    // Built on the first call and kept. A static local is initialised once even when several
    // threads ask for it together.
    static const std::vector<column<run_row>> table = make_run_table();
    return table;
}
columns<run_row> key_columns() {
    return run_columns().first(2);
}
columns<vehicle_row> vehicle_columns() {
    return vehicle_table;
}
columns<event_row> event_columns() {
    return event_table;
}

void config_fields(std::string& line, const configuration& c) {
    // A line that already holds text gets a comma before the first field too. From then on the
    // flag decides, not the line, so an empty first cell would still be followed by its comma.
    bool first = line.empty();
    for (const auto& column : config_columns()) {
        if (!first) line += ',';
        first = false;
        append_cell(line, column, column.get(c), c);
    }
}

std::string config_text(const configuration& c) {
    // Joins name=value pairs with commas, with the same names, order and cell writer as the CSV
    // rows, so a new configuration column shows up here by itself.
    std::string text;
    for (const auto& column : config_columns()) {
        if (!text.empty()) text += ',';
        text += column.name;
        text += '=';
        append_cell(text, column, column.get(c), c);
    }
    return text;
}

// ---- The files ----------------------------------------------------------------------------------

std::string vehicles_csv_header() {
    return header_of(vehicle_columns());
}

std::string vehicles_csv_rows(const run_row& run) {
    std::string out;
    // The same for every vehicle of the run, so it is built once and copied to each row. A run
    // without vehicles gives no rows at all, an empty string.
    const std::string start = row_start(run);
    for (const auto& v : run.vehicles) {
        out += start;
        append_fields(out, vehicle_columns(), run.config, v);
        out += "\r\n";
    }
    return out;
}

std::string runs_csv_header() {
    return header_of(run_columns());
}

std::string runs_csv_rows(const run_row& run) {
    std::string line;
    // Needs no row_start: the run columns bring replication and seed with them, and the row comes
    // out in the order of header_of.
    config_fields(line, run.config);
    append_fields(line, run_columns(), run.config, run);
    return line + "\r\n";
}

std::string events_csv_header() {
    return header_of(event_columns());
}

std::string events_csv_rows(const run_row& run) {
    std::string out;
    const std::string start = row_start(run);
    // A guess at the size, 48 characters for an event's own fields. It only saves reallocations;
    // longer rows still fit, as the string grows.
    out.reserve(run.events.size() * (start.size() + 48));
    for (const event_row& e : run.events) {
        out += start;
        append_fields(out, event_columns(), run.config, e);
        out += "\r\n";
    }
    return out;
}

// The header once, then the rows of each run in the order given. The text is the same as from
// writing the header and each run's rows one after another.
std::string vehicles_csv(const std::vector<run_row>& runs) {
    std::string out = vehicles_csv_header();
    for (const auto& run : runs) out += vehicles_csv_rows(run);
    return out;
}

std::string runs_csv(const std::vector<run_row>& runs) {
    std::string out = runs_csv_header();
    for (const auto& run : runs) out += runs_csv_rows(run);
    return out;
}

std::span<const results_file> results_files() {
    // Static because the span returned points into it. Each entry ties a file's name to its header
    // and its rows, which must come from the same column table.
    static constexpr results_file files[] = {
        {"vehicles.csv", vehicles_csv_header, vehicles_csv_rows},
        {"runs.csv", runs_csv_header, runs_csv_rows},
        {"events.csv", events_csv_header, events_csv_rows},
    };
    return files;
}

run_rows rows_of(const run_row& run, bool with_events) {
    run_rows rows;
    // rows[k] belongs to results_files()[k], so run_rows may have no more places than that table
    // has entries. Without events the place of events.csv is left unfilled but keeps its position.
    // The name is compared as a string_view because comparing two char pointers would compare
    // addresses.
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (with_events || std::string_view(results_files()[k].name) != "events.csv")
            rows[k] = results_files()[k].rows(run);
    return rows;
}

} // namespace experiments
