// The results files read back: runs.csv, vehicles.csv and events.csv of a batch, a run at a time,
// with every check of a value's range and of the files' agreement.
#include "experiments/experiments.h"
#include "platform/machine/host_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <stdexcept>

namespace experiments {

namespace {

// A kind of vehicle by its name in the files; -1 for a name that is none of them.
int kind_from_name(const std::string& name) {
    for (int k = 0; k < 3; ++k)
        if (name == kind_name(k)) return k;
    return -1;
}

// An input opened as a regular file of at most `limit` bytes, and its size then: what is read of
// it is no more than that, if it grows meanwhile.
class input_file {
  public:
    input_file(const std::string& path, std::size_t limit) : path_(path) {
        platform::file_problem problem;
        file_ = platform::open_for_reading(path, limit, problem);
        if (problem.fault == platform::file_fault::too_big)
            fail("larger than " + std::to_string(limit >> 20) + " MiB");
        if (problem) fail(problem.what == "a directory" ? problem.what : problem.reason);
        left_ = static_cast<std::size_t>(file_.size());
    }

    std::size_t size_left() const { return left_; }
    // Up to n bytes; 0 at the end.
    std::size_t read(char* to, std::size_t n) {
        const long long r = platform::read_all(file_.fd(), to, std::min(n, left_));
        if (r < 0) fail(std::strerror(errno));
        left_ = r == 0 ? 0 : left_ - static_cast<std::size_t>(r);
        return static_cast<std::size_t>(r);
    }

  private:
    [[noreturn]] void fail(const std::string& why) const {
        throw std::runtime_error("cannot read " + path_ + ": " + why);
    }
    std::string path_;
    platform::host_file file_;
    std::size_t left_ = 0;
};

} // namespace

std::string read_input(const std::string& path, std::size_t limit) {
    input_file in(path, limit);
    std::string bytes(in.size_left(), '\0');
    std::size_t got = 0;
    while (std::size_t r = in.read(bytes.data() + got, bytes.size() - got)) got += r;
    bytes.resize(got);
    return bytes;
}

std::string quoted_field(const std::string& field) {
    return platform::quoted_for_message(field);
}

namespace {

// The results files of a big experiment reach gigabytes; nothing --batch writes comes near this.
constexpr std::size_t results_limit = std::size_t{1} << 32;

// What --batch writes in each column it reads back; the checks across columns follow below.
struct column_range {
    const char* column;
    long long low, high;
};
constexpr long long most = 2147483647; // an int
constexpr column_range column_ranges[] = {
    {"pumps", 1, 2},
    {"capacity", 100, 800},
    {"passrate", 1, 10000},
    {"replication", 0, 4294967295LL},
    {"seed", 0, 4294967295LL},
    {"arrivals", 0, most},
    {"served", 0, most},
    {"turned_away", 0, most},
    {"left_queued", 0, most},
    {"litres", 0, 800},
    {"length_s", 1, most},
    {"pump1_busy_s", 0, most},
    {"pump2_busy_s", 0, most},
    {"serial", 1, most},
    {"waiting_s", 0, most},
    {"arrival_s", 0, most},
    {"service_start_s", 0, most},
    {"service_end_s", 0, most},
    {"pump", 1, 2},
    {"departed", 0, most},
    {"vehicle", 1, most},
    {"lane", 1, 2},
    {"lane1_queued", 0, 5},
    {"lane2_queued", 0, 5},
    {"in_station", 0, most},
    {"clock_s", 0, most},
};

// A CSV file read a record at a time, as parse_csv reads the whole, its fields named by its
// header row.
class csv_rows {
  public:
    explicit csv_rows(const std::string& path) : path_(path), in_(path, results_limit) {
        if (!read_record(header_)) throw std::runtime_error(path + " has no header row");
        for (std::size_t i = 0; i < header_.size(); ++i) columns_.emplace(header_[i], i);
    }
    // The next row; false at the end of the file.
    bool next() { return read_record(record_); }
    // "FILE, line N, column NAME", of the row read last, for a message.
    std::string where(const std::string& column) const {
        return path_ + ", line " + std::to_string(line_) + ", column " + column;
    }
    [[noreturn]] void refuse(const std::string& column, const std::string& what) const {
        throw std::runtime_error(where(column) + ": " + what);
    }
    const std::string& path() const { return path_; }
    std::size_t line() const { return line_; }
    const std::string& text(const std::string& column) const {
        auto c = columns_.find(column);
        if (c == columns_.end()) throw std::runtime_error(path_ + " has no column " + column);
        if (c->second >= record_.size())
            throw std::runtime_error(path_ + ", line " + std::to_string(line_) + ": too short");
        return record_[c->second];
    }
    long long number(const std::string& column) const {
        const std::string& t = text(column);
        long long value = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
        if (ec != std::errc{} || end != t.data() + t.size())
            refuse(column, "not a whole number: " + quoted_field(t));
        for (const auto& range : column_ranges)
            if (column == range.column && (value < range.low || value > range.high))
                refuse(column, quoted_field(t) + " is not within " + std::to_string(range.low) +
                                   ".." + std::to_string(range.high));
        return value;
    }
    // 0 for an empty field.
    long long number_or_none(const std::string& column) const {
        return text(column).empty() ? 0 : number(column);
    }
    // A number with a decimal point, 0 or more.
    double decimal(const std::string& column) const {
        const std::string& t = text(column);
        double value = 0;
        auto [end, ec] =
            std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::fixed);
        if (ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(value) || value < 0)
            refuse(column, "not a number of seconds: " + quoted_field(t));
        return value;
    }
    configuration config() const {
        configuration c;
        c.pumps = static_cast<int>(number("pumps"));
        c.capacity = static_cast<int>(number("capacity"));
        c.passrate = static_cast<int>(number("passrate"));
        if (c.capacity % 50 != 0)
            refuse("capacity", std::to_string(c.capacity) + " is not a multiple of 50");
        if (!hour_from_name(text("hour"), c.hour))
            refuse("hour", "not peak, moderate or offpeak: " + quoted_field(text("hour")));
        if (!clock_from_text(text("start"), c.clock_seconds))
            refuse("start", "not a time HH:MM:SS: " + quoted_field(text("start")));
        return c;
    }

  private:
    int get() {
        if (at_ == end_) {
            end_ = in_.read(buffer_, sizeof buffer_);
            at_ = 0;
            if (end_ == 0) return -1;
        }
        return static_cast<unsigned char>(buffer_[at_++]);
    }
    int peek() {
        int c = get();
        if (c >= 0) --at_;
        return c;
    }
    // parse_csv's reading, a record at a time.
    bool read_record(std::vector<std::string>& fields) {
        fields.clear();
        std::string field;
        bool quoted = false, any = false;
        line_ = next_line_;
        for (int c = get(); c >= 0; c = get()) {
            if (c == '\n') ++next_line_;
            if (quoted) {
                if (c != '"') {
                    field += static_cast<char>(c);
                } else if (peek() == '"') {
                    field += '"';
                    get();
                } else {
                    quoted = false;
                }
                continue;
            }
            if (c == '"') {
                quoted = true;
                any = true;
            } else if (c == ',') {
                fields.push_back(std::move(field));
                field.clear();
                any = true;
            } else if (c == '\r' || c == '\n') {
                if (c == '\r' && peek() == '\n') get();
                if (c == '\r') ++next_line_;
                fields.push_back(std::move(field));
                return true;
            } else {
                field += static_cast<char>(c);
                any = true;
            }
        }
        if (!any && field.empty() && fields.empty()) return false;
        fields.push_back(std::move(field));
        return true;
    }

    std::string path_;
    input_file in_;
    char buffer_[1 << 16];
    std::size_t at_ = 0, end_ = 0;
    std::size_t line_ = 1, next_line_ = 1;
    std::vector<std::string> header_, record_;
    std::map<std::string, std::size_t> columns_;
};

// A run's counts and times as one replication has them.
void check_run(const csv_rows& runs, const run_row& run) {
    auto refuse = [&](const char* column, const std::string& what) { runs.refuse(column, what); };
    if (static_cast<long long>(run.served) + run.turned_away + run.left_queued != run.arrivals)
        refuse("arrivals", std::to_string(run.arrivals) + " is not served + turned_away + " +
                               "left_queued, " +
                               std::to_string(static_cast<long long>(run.served) + run.turned_away +
                                              run.left_queued));
    if (run.litres > run.config.capacity)
        refuse("litres", std::to_string(run.litres) + " is more than the capacity, " +
                             std::to_string(run.config.capacity));
    for (int p = 0; p < 2; ++p) {
        const char* column = p == 0 ? "pump1_busy_s" : "pump2_busy_s";
        if (run.busy[p] > run.length)
            refuse(column, std::to_string(run.busy[p]) + " is more than length_s, " +
                               std::to_string(run.length));
    }
    if (run.config.pumps == 1 && !runs.text("pump2_busy_s").empty())
        refuse("pump2_busy_s", "a station with one pump has no second pump's time");
}

// A vehicle as its replication can have served it: the serial next in order, a pump of the
// station, and its times in order within the run.
void check_vehicle(const csv_rows& vehicles, const run_row& run, const vehicle_row& v) {
    auto refuse = [&](const char* column, const std::string& what) {
        vehicles.refuse(column, what);
    };
    auto text = [](int value) { return std::to_string(value); };
    if (v.kind < 0) refuse("kind", "not Bike, Car or Jeep: " + quoted_field(vehicles.text("kind")));
    if (v.serial != static_cast<int>(run.vehicles.size()) + 1)
        refuse("serial", text(v.serial) + " is not the next of its replication, " +
                             text(static_cast<int>(run.vehicles.size()) + 1));
    if (v.pump > run.config.pumps)
        refuse("pump", text(v.pump) + " is not a pump of a station with " + text(run.config.pumps));
    if (v.litres > run.config.capacity)
        refuse("litres",
               text(v.litres) + " is more than the capacity, " + text(run.config.capacity));
    if (v.arrival > run.length)
        refuse("arrival_s", text(v.arrival) + " is after the run's end, " + text(run.length));
    if (v.service_start < v.arrival || v.service_start > run.length)
        refuse("service_start_s", text(v.service_start) + " is not between arrival_s, " +
                                      text(v.arrival) + ", and the run's end, " + text(run.length));
    if (v.service_end >= 0 && (v.service_end < v.service_start || v.service_end > run.length))
        refuse("service_end_s", text(v.service_end) + " is not between service_start_s, " +
                                    text(v.service_start) + ", and the run's end, " +
                                    text(run.length));
    if (v.waiting > v.service_start - v.arrival)
        refuse("waiting_s", text(v.waiting) + " is longer than service_start_s - arrival_s, " +
                                text(v.service_start - v.arrival));
}

// -1 for a name that is none of them.
int event_from_name(const std::string& name) {
    for (int k = 0; k <= static_cast<int>(event_kind::run_end); ++k)
        if (name == event_name(static_cast<event_kind>(k))) return k;
    return -1;
}

// A replication's events read so far: what its next event must agree with.
struct events_so_far {
    int queued[2] = {0, 0};
    int in_station = 0;
    int started = 0, turned_away = 0;
    bool ended = false;
    // By arrival number, from 1: the lane (0: turned away) and the serial once served.
    std::vector<int> lane{0}, serial{0};
};

// One row of events.csv as its replication can have had it, after the events before it.
event_row read_event(const csv_rows& events, const run_row& run, events_so_far& so_far) {
    auto refuse = [&](const char* column, const std::string& what) { events.refuse(column, what); };
    auto text = [](long long value) { return std::to_string(value); };
    event_row e;
    const int kind = event_from_name(events.text("event"));
    if (kind < 0) refuse("event", "not an event: " + quoted_field(events.text("event")));
    e.kind = static_cast<event_kind>(kind);
    if (so_far.ended) refuse("event", "after the replication's run_end");
    const bool arriving = e.kind == event_kind::arrival || e.kind == event_kind::turned_away;
    const bool with_vehicle = e.kind != event_kind::run_end && e.kind != event_kind::turned_away;
    e.vehicle = static_cast<int>(events.number_or_none("vehicle"));
    e.serial = static_cast<int>(events.number_or_none("serial"));
    e.litres = static_cast<int>(events.number_or_none("litres"));
    e.lane = static_cast<int>(events.number_or_none("lane"));
    e.vehicle_kind = events.text("kind").empty() ? -1 : kind_from_name(events.text("kind"));
    const auto arrived = static_cast<int>(so_far.lane.size()) - 1;
    const std::string number = quoted_field(events.text("vehicle"));
    if (e.kind == event_kind::run_end && e.vehicle != 0)
        refuse("vehicle", "the run's end has no vehicle");
    if (arriving && e.vehicle != arrived + 1)
        refuse("vehicle", number + " is not the next arrival, " + text(arrived + 1));
    if (with_vehicle && !arriving &&
        (e.vehicle < 1 || e.vehicle > arrived ||
         so_far.lane[static_cast<std::size_t>(e.vehicle)] == 0))
        refuse("vehicle", number + " is not a vehicle that came into the station");
    if (with_vehicle && e.vehicle_kind < 0)
        refuse("kind", "not Bike, Car or Jeep: " + quoted_field(events.text("kind")));
    if (!with_vehicle &&
        (e.vehicle_kind >= 0 || e.lane != 0 || e.serial != 0 || !events.text("litres").empty()))
        refuse("kind", std::string("a vehicle's kind, litres, lane or serial at a ") +
                           event_name(e.kind) + ", which has none");
    if (with_vehicle && events.text("litres").empty())
        refuse("litres", std::string("none for a vehicle's ") + event_name(e.kind));
    if (with_vehicle && (e.lane < 1 || e.lane > run.config.pumps))
        refuse("lane", quoted_field(events.text("lane")) + " is not a lane of a station with " +
                           text(run.config.pumps));
    if (e.kind == event_kind::arrival) {
        so_far.lane.push_back(e.lane);
        so_far.serial.push_back(0);
    } else if (e.kind == event_kind::turned_away) {
        so_far.lane.push_back(0);
        so_far.serial.push_back(0);
        ++so_far.turned_away;
    }
    const auto v = static_cast<std::size_t>(e.vehicle);
    if (with_vehicle && e.lane != so_far.lane[v])
        refuse("lane", text(e.lane) + " is not the lane vehicle " + text(e.vehicle) + " took, " +
                           text(so_far.lane[v]));
    if (e.kind == event_kind::service_started) {
        if (e.serial != so_far.started + 1 || so_far.serial[v] != 0)
            refuse("serial", text(e.serial) + " is not the next of its replication, " +
                                 text(so_far.started + 1));
        so_far.serial[v] = ++so_far.started;
        if (e.serial > static_cast<int>(run.vehicles.size()))
            refuse("serial", text(e.serial) + " is not in vehicles.csv");
        const vehicle_row& served = run.vehicles[static_cast<std::size_t>(e.serial - 1)];
        if (served.kind != e.vehicle_kind || served.litres != e.litres)
            refuse("kind",
                   "not the kind and litres of serial " + text(e.serial) + " in vehicles.csv");
    } else if (with_vehicle && e.serial != so_far.serial[v]) {
        refuse("serial", quoted_field(events.text("serial")) + " is not vehicle " +
                             text(e.vehicle) + "'s serial");
    }
    // The counts after the event, as the events so far leave them.
    const int l = e.lane - 1;
    switch (e.kind) {
    case event_kind::arrival:
        ++so_far.queued[l];
        ++so_far.in_station;
        break;
    case event_kind::service_started: --so_far.queued[l]; break;
    case event_kind::departure: --so_far.in_station; break;
    case event_kind::run_end: so_far.ended = true; break;
    default: break;
    }
    e.queued[0] = static_cast<int>(events.number("lane1_queued"));
    e.queued[1] = static_cast<int>(events.number_or_none("lane2_queued"));
    e.in_station = static_cast<int>(events.number("in_station"));
    if (run.config.pumps == 1 && !events.text("lane2_queued").empty())
        refuse("lane2_queued", "a station with one pump has no second lane");
    for (int lane = 0; lane < 2; ++lane)
        if (e.queued[lane] != so_far.queued[lane])
            refuse(lane == 0 ? "lane1_queued" : "lane2_queued",
                   text(e.queued[lane]) + " but the events before leave " +
                       text(so_far.queued[lane]));
    if (e.in_station != so_far.in_station)
        refuse("in_station",
               text(e.in_station) + " but the events before leave " + text(so_far.in_station));
    e.clock_s = static_cast<int>(events.number("clock_s"));
    if (e.clock_s > run.length)
        refuse("clock_s", text(e.clock_s) + " is after the run's end, " + text(run.length));
    const double seconds = events.decimal("time_s");
    const double passes = seconds * run.config.passrate;
    if (passes > 1e15 || std::fabs(passes - std::round(passes)) > 1e-3)
        refuse("time_s", quoted_field(events.text("time_s")) + " is no pass of the loop at " +
                             text(run.config.passrate) + " a second");
    e.passes = std::llround(passes);
    return e;
}

} // namespace

// The three files in step: runs.csv a row at a time, and after each row the rows of vehicles.csv
// and of events.csv that belong to it, which come next in each.
struct results_reader::files {
    explicit files(const std::string& dir)
        : runs(dir + "/runs.csv"), vehicles(dir + "/vehicles.csv"), events(dir + "/events.csv") {
        vehicle_waiting = vehicles.next();
        event_waiting = events.next();
    }
    csv_rows runs, vehicles, events;
    bool vehicle_waiting; // a row of vehicles.csv read and not yet taken
    bool event_waiting;   // and of events.csv
    bool started = false;
    configuration last_config;
    std::uint32_t last_replication = 0;
};

namespace {

// A replication's place in the outputs' order: by configuration, then index.
struct place {
    configuration config;
    std::uint32_t replication;
    bool operator==(const place& o) const {
        return config == o.config && replication == o.replication;
    }
    bool operator<(const place& o) const {
        return config < o.config || (config == o.config && replication < o.replication);
    }
};

} // namespace

results_reader::results_reader(const std::string& dir) : files_(std::make_unique<files>(dir)) {}
results_reader::~results_reader() = default;

bool results_reader::next(run_row& run) {
    csv_rows& runs = files_->runs;
    csv_rows& vehicles = files_->vehicles;
    auto key_of = [](const configuration& c, std::uint32_t replication) {
        return place{c, replication};
    };
    csv_rows& events = files_->events;
    if (!runs.next()) {
        if (files_->vehicle_waiting)
            throw std::runtime_error(vehicles.where("seed") + ": no such replication in runs.csv");
        if (files_->event_waiting)
            throw std::runtime_error(events.where("seed") + ": no such replication in runs.csv");
        return false;
    }
    run = run_row{};
    run.config = runs.config();
    run.replication = static_cast<std::uint32_t>(runs.number("replication"));
    run.seed = static_cast<std::uint32_t>(runs.number("seed"));
    run.arrivals = static_cast<int>(runs.number("arrivals"));
    run.served = static_cast<int>(runs.number("served"));
    run.turned_away = static_cast<int>(runs.number("turned_away"));
    run.left_queued = static_cast<int>(runs.number("left_queued"));
    run.litres = static_cast<int>(runs.number("litres"));
    run.length = static_cast<int>(runs.number("length_s"));
    run.busy[0] = static_cast<int>(runs.number("pump1_busy_s"));
    if (run.config.pumps == 2) run.busy[1] = static_cast<int>(runs.number("pump2_busy_s"));
    check_run(runs, run);
    // In the outputs' order, as --batch writes them: so shards merge as they are read.
    const auto here = key_of(run.config, run.replication);
    if (files_->started) {
        const auto before = key_of(files_->last_config, files_->last_replication);
        if (here == before)
            throw std::runtime_error(runs.path() + ": replication " +
                                     std::to_string(run.replication) +
                                     " of one configuration appears twice");
        if (here < before)
            runs.refuse("replication", "out of order: --batch writes the replications by "
                                       "configuration, then index");
    }
    files_->started = true;
    files_->last_config = run.config;
    files_->last_replication = run.replication;

    auto row_key = [&](const csv_rows& rows) {
        const auto replication = static_cast<std::uint32_t>(rows.number("replication"));
        return key_of(rows.config(), replication);
    };
    // The rows after the last run's belong to this one or to a later one.
    auto in_place = [&](const csv_rows& rows, bool waiting) {
        if (waiting && row_key(rows) < here)
            throw std::runtime_error(rows.where("seed") +
                                     ": no such replication in runs.csv at this place (each "
                                     "replication's rows come together, in its order)");
    };
    in_place(vehicles, files_->vehicle_waiting);
    for (; files_->vehicle_waiting; files_->vehicle_waiting = vehicles.next()) {
        if (!(row_key(vehicles) == here)) break; // another run's
        vehicle_row v;
        v.serial = static_cast<int>(vehicles.number("serial"));
        v.kind = kind_from_name(vehicles.text("kind"));
        v.litres = static_cast<int>(vehicles.number("litres"));
        v.waiting = static_cast<int>(vehicles.number("waiting_s"));
        v.arrival = static_cast<int>(vehicles.number("arrival_s"));
        v.service_start = static_cast<int>(vehicles.number("service_start_s"));
        v.service_end = vehicles.text("service_end_s").empty()
                            ? -1
                            : static_cast<int>(vehicles.number("service_end_s"));
        v.pump = static_cast<int>(vehicles.number("pump"));
        check_vehicle(vehicles, run, v);
        run.vehicles.push_back(v);
    }
    in_place(events, files_->event_waiting);
    events_so_far seen;
    for (; files_->event_waiting; files_->event_waiting = events.next()) {
        if (!(row_key(events) == here)) break;
        event_row e = read_event(events, run, seen);
        if (!run.events.empty() && e.passes < run.events.back().passes)
            events.refuse("time_s", "before the event before it");
        run.events.push_back(e);
    }
    // A run without its end, and the next event another's: that event is out of its place.
    if (!seen.ended && files_->event_waiting)
        throw std::runtime_error(events.where("seed") + ": no such replication in runs.csv at this "
                                                        "place (each replication's rows come "
                                                        "together, in its order)");
    if (!seen.ended)
        runs.refuse("replication",
                    "events.csv has no run_end of replication " + std::to_string(run.replication));
    auto differs = [&](const char* column, int value, int counted, const char* what) {
        if (value != counted)
            runs.refuse(column, std::to_string(value) + " but events.csv has " +
                                    std::to_string(counted) + " " + what + " of replication " +
                                    std::to_string(run.replication));
    };
    differs("arrivals", run.arrivals, static_cast<int>(seen.lane.size()) - 1, "arrivals");
    differs("turned_away", run.turned_away, seen.turned_away, "turned away");
    differs("served", run.served, seen.started, "services started");
    if (run.events.back().clock_s != run.length)
        runs.refuse("length_s", std::to_string(run.length) + " but the run ends in events.csv at " +
                                    std::to_string(run.events.back().clock_s));
    run.queues = queue_totals_of(run.events, run.config.pumps);
    differs("departed", static_cast<int>(runs.number("departed")), run.queues.departed,
            "departures");
    if (static_cast<int>(run.vehicles.size()) != run.served)
        runs.refuse("served", std::to_string(run.served) + " but vehicles.csv has " +
                                  std::to_string(run.vehicles.size()) +
                                  " vehicles of replication " + std::to_string(run.replication));
    long long litres = 0;
    for (const auto& v : run.vehicles) litres += v.litres;
    if (litres != run.litres)
        runs.refuse("litres", std::to_string(run.litres) +
                                  " but its vehicles in vehicles.csv took " +
                                  std::to_string(litres));
    return true;
}

std::vector<run_row> read_results(const std::string& dir) {
    results_reader reader(dir);
    std::vector<run_row> out;
    for (run_row run; reader.next(run);) out.push_back(std::move(run));
    return out;
}

} // namespace experiments
