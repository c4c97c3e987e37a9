// The results files read back: runs.csv, vehicles.csv and events.csv of a batch (or a worker's
// rows of one run), a run at a time, with every check of a value's range and of the files'
// agreement; and the one reading of CSV.
#include "experiments/experiments.h"
#include "experiments/records.h"
#include "platform/machine/host_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace experiments {

namespace {

// An input opened as a regular file of at most `limit` bytes, and its size then: what is read of
// it is no more than that, if it grows meanwhile.
class input_file {
  public:
    input_file(const std::string& path, std::size_t limit) : path_(path) {
        platform::file_problem problem;
        file_ = platform::open_for_reading(path, limit, problem);
        if (problem.fault == platform::file_fault::too_big)
            fail("larger than " + std::to_string(limit >> 20) + " MiB");
        // A batch run with --events none wrote no events.csv: say so, not only that it is missing.
        if (problem.fault == platform::file_fault::missing && path.ends_with("/events.csv"))
            fail(problem.reason + " (a batch with --events none writes none; summarize needs the "
                                  "events of every run)");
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
    // Sized from the length at opening, so the loop below fills it in place. A read may bring less
    // than was asked for, hence the running offset; when the string is full the request is for 0
    // bytes, read answers 0 and the loop ends.
    std::string bytes(in.size_left(), '\0');
    std::size_t got = 0;
    while (std::size_t r = in.read(bytes.data() + got, bytes.size() - got)) got += r;
    // Cuts off the zero bytes left over when the file shrank while it was being read.
    bytes.resize(got);
    return bytes;
}

std::string quoted_field(const std::string& field) {
    return platform::quoted_for_message(field);
}

// ---- CSV ----------------------------------------------------------------------------------------

// A file's bytes as they are read, a buffer at a time.
struct csv_reader::input {
    input(const std::string& path, std::size_t limit) : file(path, limit) {}
    input_file file;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(buffer_size);
    static constexpr std::size_t buffer_size = 1 << 16;
};

csv_reader::csv_reader(const std::string& path, std::size_t limit)
    : input_(std::make_unique<input>(path, limit)) {}
csv_reader::csv_reader(std::string_view text) : text_(text) {}
csv_reader::~csv_reader() = default;
csv_reader::csv_reader(csv_reader&&) noexcept = default;
csv_reader& csv_reader::operator=(csv_reader&&) noexcept = default;

int csv_reader::get() {
    if (at_ == text_.size()) {
        if (input_ == nullptr) return -1;
        const std::size_t n = input_->file.read(input_->buffer.get(), input::buffer_size);
        text_ = std::string_view(input_->buffer.get(), n);
        at_ = 0;
        if (n == 0) return -1;
    }
    return static_cast<unsigned char>(text_[at_++]);
}

int csv_reader::peek() {
    int c = get();
    if (c >= 0) --at_;
    return c;
}

namespace {
// The bytes that end a field's run of plain characters, outside quotes and in them.
constexpr auto plain_table(bool quoted) {
    std::array<bool, 256> ends{};
    if (quoted) {
        ends['"'] = true;
    } else {
        for (unsigned char c : {',', '"', '\r', '\n'}) ends[c] = true;
    }
    return ends;
}
constexpr std::array<bool, 256> ends_plain = plain_table(false), ends_quoted = plain_table(true);
} // namespace

bool csv_reader::next(std::vector<std::string>& fields) {
    // The fields' strings are kept from one record to the next, so that their room is too.
    // The limits as the loop takes them: what its fields may hold, counted down; their number.
    std::size_t count = 0, room = max_bytes_ > 0 ? max_bytes_ : std::size_t(-1);
    const std::size_t most = max_fields_ > 0 ? max_fields_ : std::size_t(-1);
    auto next_field = [&]() -> std::string& {
        if (count == most) throw beyond_limits(line_, count, true);
        if (count == fields.size()) fields.emplace_back();
        fields[count].clear();
        return fields[count++];
    };
    line_ = next_line_;
    if (peek() < 0) {
        fields.clear();
        return false;
    }
    std::string* field = &next_field();
    bool quoted = false;
    for (;;) {
        if (at_ == text_.size() && peek() < 0) break;
        // A run of plain characters, taken at once.
        const auto& ends = quoted ? ends_quoted : ends_plain;
        std::size_t end = at_;
        while (end < text_.size() && !ends[static_cast<unsigned char>(text_[end])]) ++end;
        if (quoted)
            next_line_ += static_cast<std::size_t>(
                std::count(text_.begin() + static_cast<std::ptrdiff_t>(at_),
                           text_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        if (end - at_ > room) throw beyond_limits(line_, count - 1, false);
        room -= end - at_;
        field->append(text_.data() + at_, end - at_);
        at_ = end;
        if (at_ == text_.size()) continue;
        const char c = text_[at_++];
        if (quoted) { // c is a quote: a doubled one is a quote of the field's
            if (peek() == '"') {
                *field += '"';
                get();
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            field = &next_field();
        } else { // a line end: CRLF, LF or CR
            if (c == '\r' && peek() == '\n') get();
            ++next_line_;
            break;
        }
    }
    fields.resize(count);
    return true;
}

namespace {

// ---- The results files --------------------------------------------------------------------------

// The results files of a big experiment reach gigabytes; nothing --batch writes comes near this.
constexpr std::size_t results_limit = std::size_t{1} << 32;
// Nor a line of them near this: a row of runs.csv takes less than 400 bytes.
constexpr std::size_t line_limit = std::size_t{1} << 20;

// What a value of a column is, for a message.
template <typename Item>
const char* what_it_is(const column<Item>& c) {
    switch (c.type) {
    case column_type::whole: return "a whole number";
    case column_type::word: return c.words;
    case column_type::clock: return "a time HH:MM:SS";
    case column_type::decimal:
    case column_type::passes: return "a number of seconds";
    }
    return "a value";
}

// A header row's names, and where each is.
struct header_index {
    explicit header_index(std::vector<std::string> names_in) : names(std::move(names_in)) {
        for (std::size_t i = 0; i < names.size(); ++i) columns.emplace(names[i], i);
    }
    std::vector<std::string> names;
    std::map<std::string, std::size_t> columns;
};

// A results file read a row at a time, its fields named by its header row and read as the
// columns of records.h write them, each checked against its column's range.
class csv_rows {
  public:
    explicit csv_rows(const std::string& path) : path_(path), in_(path, results_limit) {
        std::vector<std::string> names;
        in_.limit(line_limit, 0);
        if (!read(names)) throw std::runtime_error(path + " has no header row");
        header_ = std::make_shared<const header_index>(std::move(names));
        in_.limit(line_limit, header_->names.size());
    }
    // Rows in memory under a header row as the file's, read once for all such rows.
    csv_rows(std::string name, std::string_view text, std::shared_ptr<const header_index> header)
        : path_(std::move(name)), in_(text), header_(std::move(header)), own_header_(true) {
        in_.limit(line_limit, header_->names.size());
    }
    // The next row; false at the end of the file. A row longer than line_limit, or of more
    // fields than the header row, is refused where it passes the limit.
    bool next() {
        const bool more = read(record_);
        line_ = in_.line();
        if (more && record_.size() < header_->names.size())
            refuse(name_for_message(record_.size()),
                   "missing: the row has " + std::to_string(record_.size()) +
                       " fields, the header row " + std::to_string(header_->names.size()));
        return more;
    }
    // "FILE, line N, column NAME", of the row read last, for a message.
    std::string where(const std::string& column) const {
        return path_ + ", line " + std::to_string(line_) + ", column " + column;
    }
    [[noreturn]] void refuse(const std::string& column, const std::string& what) const {
        throw std::runtime_error(where(column) + ": " + what);
    }
    const std::string& path() const { return path_; }
    // The field at `at` of the row read last.
    const std::string& at(std::size_t at) const { return field(at); }
    // The field of a column of the row read last. The columns asked for are looked up once:
    // each name is a literal, known by its address after.
    const std::string& text(const char* column) const {
        for (const auto& [name, at] : named_)
            if (name == column) return field(at);
        auto c = header_->columns.find(column);
        if (c == header_->columns.end())
            throw std::runtime_error(path_ + " has no column " + column);
        named_.emplace_back(column, c->second);
        return field(c->second);
    }
    // Whether the row read last has the same text as `other`'s in the fields `at` of each.
    bool same_fields(const std::vector<std::size_t>& at, const csv_rows& other,
                     const std::vector<std::size_t>& other_at) const {
        for (std::size_t k = 0; k < at.size(); ++k)
            if (at[k] >= record_.size() || other_at[k] >= other.record_.size() ||
                record_[at[k]] != other.record_[other_at[k]])
                return false;
        return true;
    }

    // Where the file has each of the columns; one that is read back must be there.
    template <typename Item>
    std::vector<std::size_t> find(columns<Item> cs) const {
        std::vector<std::size_t> at;
        for (const auto& c : cs) {
            auto i = header_->columns.find(c.name);
            const bool missing = i == header_->columns.end();
            if (missing && c.set != nullptr)
                throw std::runtime_error(path_ + " has no column " + c.name);
            at.push_back(missing ? std::size_t(-1) : i->second);
        }
        return at;
    }
    // Each name of the header row once, and one of the columns found at `known`: a column that
    // no batch writes in the file is refused, not left out of what is read.
    // (A header row of the program's own, as the rows of a worker come under, is not.)
    void check_header(std::initializer_list<const std::vector<std::size_t>*> known) const {
        if (own_header_) return;
        std::vector<bool> taken(header_->names.size());
        for (const auto* at : known)
            for (std::size_t k : *at)
                if (k < taken.size()) taken[k] = true;
        for (std::size_t k = 0; k < taken.size(); ++k) {
            if (header_->columns.at(header_->names[k]) != k)
                throw std::runtime_error(path_ + ", line 1, column " + name_for_message(k) +
                                         ": twice in the header row");
            if (!taken[k])
                throw std::runtime_error(path_ + ", line 1, column " + name_for_message(k) +
                                         ": not a column of the file as fuelsim writes it");
        }
    }
    // The columns read back of the row read last into `item`, each value checked against its
    // column's range; the configuration is the row's.
    template <typename Item>
    void read(columns<Item> cs, const std::vector<std::size_t>& at, const configuration& config,
              Item& item) const {
        for (std::size_t k = 0; k < cs.size(); ++k) {
            const column<Item>& c = cs[k];
            if (c.set == nullptr || (c.applies != nullptr && !c.applies(config))) continue;
            c.set(item, value(c, field(at[k]), config));
        }
    }

  private:
    // A header row's name as a message gives it: as it is when it is one fuelsim could have
    // written, else quoted.
    std::string name_for_message(std::size_t k) const {
        const std::string& name = header_->names[k];
        const bool plain =
            !name.empty() && name.size() <= 40 &&
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
        return plain ? name : quoted_field(name);
    }
    bool read(std::vector<std::string>& fields) {
        try {
            return in_.next(fields);
        } catch (const csv_reader::beyond_limits& e) {
            line_ = e.line;
            const std::size_t columns = header_ ? header_->names.size() : 0;
            const std::string column =
                e.field >= columns ? std::to_string(e.field + 1) : name_for_message(e.field);
            if (e.too_many)
                refuse(column, "a field beyond the header row's " + std::to_string(columns));
            refuse(column, "the line goes on past " + std::to_string(line_limit >> 20) +
                               " MiB, longer than any fuelsim writes");
        }
    }
    const std::string& field(std::size_t at) const {
        if (at >= record_.size())
            throw std::runtime_error(path_ + ", line " + std::to_string(line_) + ": too short");
        return record_[at];
    }
    template <typename Item>
    double value(const column<Item>& c, const std::string& t, const configuration& config) const {
        if (t.empty() && c.optional) return no_value;
        double v = 0;
        if (!parse_cell(c, t, v, config))
            refuse(c.name, std::string("not ") + what_it_is(c) + ": " + quoted_field(t));
        if (c.type == column_type::passes) {
            // Seconds are written to six decimals: at a rate above 2,000 passes a second, half a
            // millionth of a second is more than a thousandth of a pass.
            const double slack = std::max(1e-3, 0.5e-6 * config.passrate + 1e-9 * v);
            if (v > 1e15 || std::fabs(v - std::round(v)) > slack)
                refuse(c.name, quoted_field(t) + " is no pass of the loop at " +
                                   std::to_string(config.passrate) + " a second");
            return static_cast<double>(std::llround(v));
        }
        if (c.type != column_type::whole) return v;
        if (v < static_cast<double>(c.low) || v > static_cast<double>(c.high))
            refuse(c.name, quoted_field(t) + " is not within " + std::to_string(c.low) + ".." +
                               std::to_string(c.high));
        if (static_cast<std::int64_t>(v) % c.step != 0)
            refuse(c.name, std::to_string(static_cast<std::int64_t>(v)) + " is not a multiple of " +
                               std::to_string(c.step));
        return v;
    }

    std::string path_;
    csv_reader in_;
    std::size_t line_ = 1;
    std::shared_ptr<const header_index> header_;
    bool own_header_ = false; // the program's own, not a file's
    std::vector<std::string> record_;
    mutable std::vector<std::pair<const char*, std::size_t>> named_;
};

// A replication's place in the outputs' order: by configuration, then index.
struct place {
    configuration config;
    std::uint32_t replication;
    bool operator==(const place& o) const {
        return config == o.config && replication == o.replication;
    }
    // next() depends on this order in two ways: it demands that runs.csv rises strictly by it, and
    // it takes a waiting row that sorts below the current run to belong to no run at all.
    bool operator<(const place& o) const {
        return config < o.config || (config == o.config && replication < o.replication);
    }
};

// A file of rows that begin with a run's configuration, replication and seed, and its own
// columns after them.
template <typename Item>
struct run_file {
    explicit run_file(csv_rows rows_in)
        : rows(std::move(rows_in)), config_at(rows.find(config_columns())),
          key_at(rows.find(key_columns())), own_at(rows.find(own())) {
        rows.check_header({&config_at, &key_at, &own_at});
    }
    static columns<Item> own() {
        if constexpr (std::is_same_v<Item, vehicle_row>)
            return vehicle_columns();
        else if constexpr (std::is_same_v<Item, event_row>)
            return event_columns();
        else
            return run_columns();
    }
    configuration config() const {
        configuration c;
        rows.read(config_columns(), config_at, c, c);
        return c;
    }
    // Whether the row read last belongs to the run of runs.csv's row read last, at `here`,
    // with the seed `seed`: a row of its replication with another seed is refused. Fields that
    // read as the run's row reads are that row's values: they are not read again.
    bool belongs_to(const run_file<run_row>& runs, const place& here, std::uint32_t seed) const {
        if (rows.same_fields(config_at, runs.rows, runs.config_at) &&
            rows.same_fields(key_at, runs.rows, runs.key_at))
            return true;
        run_row run;
        run.config = config();
        rows.read(key_columns(), key_at, run.config, run);
        if (!(place{run.config, run.replication} == here)) return false;
        if (run.seed != seed)
            rows.refuse("seed", std::to_string(run.seed) + " but runs.csv has " +
                                    std::to_string(seed) + " for replication " +
                                    std::to_string(run.replication));
        return true;
    }
    // The run the row read last belongs to.
    place key() const {
        run_row run;
        run.config = config();
        rows.read(key_columns(), key_at, run.config, run);
        return {run.config, run.replication};
    }
    // The row read last's own columns.
    void read(const configuration& config, Item& item) const {
        rows.read(own(), own_at, config, item);
    }
    csv_rows rows;
    std::vector<std::size_t> config_at, key_at, own_at;
};

// A run's counts and times as one replication has them.
void check_run(const csv_rows& runs, const run_row& run) {
    auto refuse = [&](const char* column, const std::string& what) { runs.refuse(column, what); };
    // Added as long long, since three ints near their upper bound would overflow an int. For
    // example 40 served, 3 turned away and 2 left queued demand 45 arrivals.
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
    // The field must be empty, not 0. results_reader::next leaves busy[1] unread for such a
    // station, so the text is looked at here.
    if (run.config.pumps == 1 && !runs.text("pump2_busy_s").empty())
        refuse("pump2_busy_s", "a station with one pump has no second pump's time");
}

// The figures of runs.csv's row that are made of the run's vehicles and events (the columns
// written only): each as the run read back makes it, to the digit, so that a number edited, not
// a number (nan), or beyond any (inf, 1e999) is refused.
void check_figures(const run_file<run_row>& runs, const run_row& run) {
    const columns<run_row> cs = run_columns();
    std::string made;
    for (std::size_t k = 0; k < cs.size(); ++k) {
        const column<run_row>& c = cs[k];
        if (c.set != nullptr || runs.own_at[k] == std::size_t(-1)) continue;
        made.clear();
        if (c.applies == nullptr || c.applies(run.config))
            append_cell(made, c, c.get(run), run.config);
        const std::string& written = runs.rows.at(runs.own_at[k]);
        if (written != made)
            runs.rows.refuse(c.name, quoted_field(written) +
                                         " but the run's vehicles and events make " +
                                         (made.empty() ? std::string("none") : made));
    }
}

// A vehicle as its replication can have served it: the serial next in order, a pump of the
// station, and its times in order within the run.
void check_vehicle(const csv_rows& vehicles, const run_row& run, const vehicle_row& v) {
    auto refuse = [&](const char* column, const std::string& what) {
        vehicles.refuse(column, what);
    };
    auto text = [](int value) { return std::to_string(value); };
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

// A replication's events read so far: what its next event must agree with.
struct events_so_far {
    // The state after the last accepted event. read_event moves it on by the rules of the station
    // and then holds the row's own counts against it, so a missing, doubled or altered row shows
    // up at the first count that disagrees.
    int queued[2] = {0, 0};
    int in_station = 0;
    int started = 0, turned_away = 0;
    bool ended = false;
    // By arrival number, from 1: the lane (0: turned away) and the serial once served.
    std::vector<int> lane{0}, serial{0};
};

// One row of events.csv as its replication can have had it, after the events before it.
event_row read_event(const run_file<event_row>& file, const run_row& run, events_so_far& so_far) {
    const csv_rows& events = file.rows;
    auto refuse = [&](const char* column, const std::string& what) { events.refuse(column, what); };
    auto text = [](long long value) { return std::to_string(value); };
    event_row e;
    file.read(run.config, e);
    if (so_far.ended) refuse("event", "after the replication's run_end");
    const bool arriving = e.kind == event_kind::arrival || e.kind == event_kind::turned_away;
    const bool with_vehicle = e.kind != event_kind::run_end && e.kind != event_kind::turned_away;
    const bool no_litres = events.text("litres").empty();
    const auto arrived = static_cast<int>(so_far.lane.size()) - 1;
    auto number = [&] { return quoted_field(events.text("vehicle")); };
    if (e.kind == event_kind::run_end && e.vehicle != 0)
        refuse("vehicle", "the run's end has no vehicle");
    if (arriving && e.vehicle != arrived + 1)
        refuse("vehicle", number() + " is not the next arrival, " + text(arrived + 1));
    if (with_vehicle && !arriving &&
        (e.vehicle < 1 || e.vehicle > arrived ||
         so_far.lane[static_cast<std::size_t>(e.vehicle)] == 0))
        refuse("vehicle", number() + " is not a vehicle that came into the station");
    if (with_vehicle && e.vehicle_kind < 0)
        refuse("kind", "not Bike, Car or Jeep: " + quoted_field(events.text("kind")));
    if (!with_vehicle && (e.vehicle_kind >= 0 || e.lane != 0 || e.serial != 0 || !no_litres))
        refuse("kind", std::string("a vehicle's kind, litres, lane or serial at a ") +
                           event_name(e.kind) + ", which has none");
    if (with_vehicle && no_litres)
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
    if (e.clock_s > run.length)
        refuse("clock_s", text(e.clock_s) + " is after the run's end, " + text(run.length));
    return e;
}

// The three files in step: runs.csv a row at a time, and after each row the rows of vehicles.csv
// and of events.csv that belong to it, which come next in each.
struct reading {
    // A directory's files, opened in that order.
    reading(const std::string& dir, std::optional<std::uint32_t> experiment_seed_in)
        : runs(csv_rows(dir + "/runs.csv")), vehicles(csv_rows(dir + "/vehicles.csv")),
          events(csv_rows(dir + "/events.csv")), with_events(true),
          experiment_seed(experiment_seed_in) {
        start();
    }
    reading(csv_rows runs_in, csv_rows vehicles_in, csv_rows events_in, bool with_events_in)
        : runs(std::move(runs_in)), vehicles(std::move(vehicles_in)), events(std::move(events_in)),
          with_events(with_events_in) {
        start();
    }
    void start() {
        vehicle_waiting = vehicles.rows.next();
        event_waiting = events.rows.next();
    }
    run_file<run_row> runs;
    run_file<vehicle_row> vehicles;
    run_file<event_row> events;
    bool with_events;
    std::optional<std::uint32_t> experiment_seed; // what each run's seed is derived from, if known
    bool vehicle_waiting;                         // a row of vehicles.csv read and not yet taken
    bool event_waiting;                           // and of events.csv
    bool started = false;
    place last{};
};

// The next run with its vehicles and events, checked; false after the last.
bool next_run(reading& files, run_row& run) {
    csv_rows& runs = files.runs.rows;
    csv_rows& vehicles = files.vehicles.rows;
    csv_rows& events = files.events.rows;
    if (!runs.next()) {
        if (files.vehicle_waiting)
            throw std::runtime_error(vehicles.where("seed") + ": no such replication in runs.csv");
        if (files.event_waiting)
            throw std::runtime_error(events.where("seed") + ": no such replication in runs.csv");
        return false;
    }
    run = run_row{};
    run.config = files.runs.config();
    files.runs.read(run.config, run);
    const int departed = run.queues.departed;
    check_run(runs, run);
    if (files.experiment_seed && run.replication < max_replications) {
        const std::uint32_t seed = replication_seed(*files.experiment_seed, run.replication);
        if (run.seed != seed)
            runs.refuse("seed", std::to_string(run.seed) + " is not the seed of replication " +
                                    std::to_string(run.replication) + ", " + std::to_string(seed) +
                                    ", as the experiment's seed " +
                                    std::to_string(*files.experiment_seed) + " derives it");
    }
    // In the outputs' order, as --batch writes them: so shards merge as they are read.
    const place here{run.config, run.replication};
    if (files.started) {
        if (here == files.last)
            throw std::runtime_error(runs.path() + ": replication " +
                                     std::to_string(run.replication) +
                                     " of one configuration appears twice");
        if (here < files.last)
            runs.refuse("replication", "out of order: --batch writes the replications by "
                                       "configuration, then index");
    }
    files.started = true;
    files.last = here;

    // The rows after the last run's belong to this one or to a later one.
    auto in_place = [&](const auto& file, bool waiting) {
        if (waiting && file.key() < here)
            throw std::runtime_error(file.rows.where("seed") +
                                     ": no such replication in runs.csv at this place (each "
                                     "replication's rows come together, in its order)");
    };
    in_place(files.vehicles, files.vehicle_waiting);
    for (; files.vehicle_waiting; files.vehicle_waiting = vehicles.next()) {
        if (!files.vehicles.belongs_to(files.runs, here, run.seed)) break; // another run's
        vehicle_row v;
        files.vehicles.read(run.config, v);
        check_vehicle(vehicles, run, v);
        run.vehicles.push_back(v);
    }
    auto differs = [&](const char* column, int value, int counted, const char* what) {
        if (value != counted)
            runs.refuse(column, std::to_string(value) + " but events.csv has " +
                                    std::to_string(counted) + " " + what + " of replication " +
                                    std::to_string(run.replication));
    };
    if (files.with_events) {
        in_place(files.events, files.event_waiting);
        events_so_far seen;
        for (; files.event_waiting; files.event_waiting = events.next()) {
            if (!files.events.belongs_to(files.runs, here, run.seed)) break;
            event_row e = read_event(files.events, run, seen);
            if (!run.events.empty() && e.passes < run.events.back().passes)
                events.refuse("time_s", "before the event before it");
            run.events.push_back(e);
        }
        // A run without its end, and the next event another's: that event is out of its place.
        if (!seen.ended && files.event_waiting)
            throw std::runtime_error(events.where("seed") +
                                     ": no such replication in runs.csv at this "
                                     "place (each replication's rows come "
                                     "together, in its order)");
        if (!seen.ended)
            runs.refuse("replication", "events.csv has no run_end of replication " +
                                           std::to_string(run.replication));
        differs("arrivals", run.arrivals, static_cast<int>(seen.lane.size()) - 1, "arrivals");
        differs("turned_away", run.turned_away, seen.turned_away, "turned away");
        differs("served", run.served, seen.started, "services started");
        if (run.events.back().clock_s != run.length)
            runs.refuse("length_s", std::to_string(run.length) +
                                        " but the run ends in events.csv at " +
                                        std::to_string(run.events.back().clock_s));
    }
    run.queues = queue_totals_of(run.events, run.config.pumps);
    if (files.with_events) differs("departed", departed, run.queues.departed, "departures");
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
    if (files.with_events) check_figures(files.runs, run);
    return true;
}

} // namespace

namespace {

// Digits, and a point and digits after them, of at most 15 digits in all, read as from_chars
// reads them: the number the digits make, exact in a double, over the exact power of ten, is
// the double nearest to the decimal, as from_chars's is. False for any other text.
bool exact_decimal(std::string_view text, double& value) {
    static constexpr double tens[] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::int64_t n = 0;
    int digits = 0, after = -1;
    for (char c : text) {
        if (c == '.' && after < 0 && digits > 0) {
            after = 0;
            continue;
        }
        if (c < '0' || c > '9' || ++digits > 15) return false;
        n = 10 * n + (c - '0');
        if (after >= 0) ++after;
    }
    if (digits == 0 || after == 0) return false;
    value = static_cast<double>(n) / tens[after < 0 ? 0 : after];
    return true;
}

// A text equal to a word's.
bool same_word(std::string_view text, const char* word) {
    for (char c : text)
        if (*word == '\0' || *word++ != c) return false;
    return *word == '\0';
}

} // namespace

template <typename Item>
bool parse_cell(const column<Item>& c, std::string_view text, double& value,
                const configuration& config) {
    switch (c.type) {
    case column_type::whole: {
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        value = static_cast<double>(n);
        return ec == std::errc{} && end == text.data() + text.size();
    }
    case column_type::decimal:
    case column_type::passes: {
        double seconds = 0;
        if (!exact_decimal(text, seconds)) {
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds,
                                             std::chars_format::fixed);
            if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds) ||
                seconds < 0)
                return false;
        }
        value = c.type == column_type::passes ? seconds * config.passrate : seconds;
        return true;
    }
    case column_type::word:
        for (std::int64_t i = c.low; i <= c.high; ++i)
            if (same_word(text, c.word(static_cast<int>(i)))) {
                value = static_cast<double>(i);
                return true;
            }
        return false;
    case column_type::clock: {
        int seconds = 0;
        if (!clock_from_text(std::string(text), seconds)) return false;
        value = seconds;
        return true;
    }
    }
    return false;
}
template bool parse_cell(const column<configuration>&, std::string_view, double&,
                         const configuration&);
template bool parse_cell(const column<run_row>&, std::string_view, double&, const configuration&);
template bool parse_cell(const column<vehicle_row>&, std::string_view, double&,
                         const configuration&);
template bool parse_cell(const column<event_row>&, std::string_view, double&, const configuration&);

struct results_reader::files : reading {
    using reading::reading;
};

results_reader::results_reader(const std::string& dir, std::optional<std::uint32_t> experiment_seed)
    : files_(std::make_unique<files>(dir, experiment_seed)) {}
results_reader::~results_reader() = default;

bool results_reader::next(run_row& run) {
    return next_run(*files_, run);
}

std::vector<run_row> read_results(const std::string& dir) {
    results_reader reader(dir, std::nullopt);
    std::vector<run_row> out;
    for (run_row run; reader.next(run);) out.push_back(std::move(run));
    return out;
}

run_row read_run(const run_rows& rows, bool with_events) {
    // The files' header rows, read once: the rows come under them.
    static const auto headers = [] {
        std::array<std::shared_ptr<const header_index>, 3> h;
        for (std::size_t k = 0; k < h.size(); ++k) {
            std::vector<std::string> names;
            const std::string header = results_files()[k].header();
            csv_reader(header).next(names);
            h[k] = std::make_shared<const header_index>(std::move(names));
        }
        return h;
    }();
    auto file = [&](std::size_t k) {
        return csv_rows(results_files()[k].name, rows[k], headers[k]);
    };
    reading files(file(1), file(0), file(2), with_events);
    run_row run;
    if (!next_run(files, run)) throw std::runtime_error("runs.csv: no run");
    if (run_row more; next_run(files, more))
        throw std::runtime_error("runs.csv: more than one run");
    return run;
}

} // namespace experiments
