// experiment.json: its layout and its reading with nlohmann's JSON, and what batch and summarize
// record in it.
#include "experiments/provenance.h"
#include "experiments/precision.h"
#include "experiments/records.h"

#include "platform/machine/host_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace experiments {

namespace fs = std::filesystem;

// ---- Writing ------------------------------------------------------------------------------------

namespace {

// Cuts by bytes for use in messages: a text of 40 bytes comes back whole, one of 41 gives its
// first 40 and "...".
std::string shorten(const std::string& text) {
    return text.size() <= 40 ? text : text.substr(0, 40) + "...";
}

// Whether nlohmann's writer takes `bytes` as UTF-8.
bool is_utf8(const std::string& bytes) {
    // The json constructor takes any bytes; it is dump() that checks them and throws type_error at
    // the first that is not UTF-8, so the exception is the answer "no" and the dumped text is
    // thrown away.
    try {
        static_cast<void>(json(bytes).dump());
        return true;
    } catch (const json::type_error&) {
        return false;
    }
}

// One line whatever its length, by recursion over the members, as in {"a": [1, 2]}. Strings and
// keys go through json_quote rather than dump(), which would throw on bytes that are not UTF-8;
// numbers, booleans and null have no such bytes and are left to dump().
std::string inline_text(const json& v) {
    switch (v.type()) {
    case json::value_t::string: return json_quote(v.get_ref<const std::string&>());
    case json::value_t::array: {
        std::string out = "[";
        // A size above 1 means that something already follows the opening bracket, so the
        // separator comes before every item but the first.
        for (const json& item : v) out += (out.size() > 1 ? ", " : "") + inline_text(item);
        return out + "]";
    }
    case json::value_t::object: {
        std::string out = "{";
        for (const auto& [key, value] : v.items())
            out += (out.size() > 1 ? ", " : "") + json_quote(key) + ": " + inline_text(value);
        return out + "}";
    }
    default: return v.dump();
    }
}

// The most columns a list or object may fill on one line, counting the comma that may follow it.
// Only lists and objects are broken to keep to it; a long string stays whole.
constexpr std::size_t line_width = 100;

// `v` starting at `column` of a line whose members are indented by `indent`.
void render(const json& v, std::size_t column, std::size_t indent, std::string& out) {
    // The one-line form is tried first at every level, so a value deep in the tree is written out
    // again for each level broken above it.
    std::string flat = inline_text(v);
    // The 1 is room for a comma: at column 20 a flat text of 79 bytes stays on the line (20 + 79 +
    // 1 = 100) and one of 80 is broken up. Scalars have nothing to break, and an empty list or
    // object would only become two brackets on lines of their own.
    if (!v.is_structured() || v.empty() || column + flat.size() + 1 <= line_width) {
        out += flat;
        return;
    }
    const std::string inner(indent + 2, ' ');
    out += v.is_array() ? "[\n" : "{\n";
    std::size_t left = v.size();
    // For an array items() gives the positions as keys, so the key is used only when the value is
    // an object.
    for (const auto& [key, value] : v.items()) {
        out += inner;
        std::string name = v.is_object() ? json_quote(key) + ": " : std::string();
        out += name;
        // The member begins after its indentation and its name, and that is the column from which
        // its own fit is measured; its closing bracket goes under the start of its name.
        render(value, inner.size() + name.size(), indent + 2, out);
        out += --left > 0 ? ",\n" : "\n";
    }
    out += std::string(indent, ' ') + (v.is_array() ? "]" : "}");
}

} // namespace

// Most general of the writers here: UTF-8 goes straight to nlohmann, and other bytes, such as
// those of a command line in another encoding, are kept as escapes instead of making the write
// throw. with_kept_bytes_replaced is the counterpart for reading.
std::string json_quote(const std::string& bytes) {
    if (is_utf8(bytes)) return json(bytes).dump();
    // Each character that is UTF-8 as nlohmann writes it, each byte that is not as \udcXX.
    std::string out = "\"", run;
    // Writes the characters gathered in `run` and empties it. dump() puts quotes around them, so
    // the first and last byte are left out; an empty run dumps as two quotes and adds nothing.
    const auto flush = [&] {
        const std::string quoted = json(run).dump();
        out.append(quoted, 1, quoted.size() - 2);
        run.clear();
    };
    for (std::size_t i = 0; i < bytes.size();) {
        // The shortest valid piece from here is one character: a byte from 0x80 is none alone.
        std::size_t n = 1;
        // Lengths 2, 3 and 4 are tried in turn, stopping at the first that is valid. The bytes C3
        // A9 stop at n = 2; a lone FF fits none and leaves n = 5, which is how the code below
        // knows a byte that belongs to no character.
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            for (n = 2; n <= 4 && !(i + n <= bytes.size() && is_utf8(bytes.substr(i, n))); ++n) {
            }
        if (n <= 4) {
            run.append(bytes, i, n);
            i += n;
            continue;
        }
        // What was gathered before the bad byte must be written first, or the escape would come
        // ahead of it.
        flush();
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\udc%02x", static_cast<unsigned char>(bytes[i++]));
        out += escape;
    }
    flush();
    return out + "\"";
}

std::string json_text(const json& value) {
    std::string out;
    render(value, 0, 0, out);
    return out + "\n";
}

// ---- Reading ------------------------------------------------------------------------------------

namespace {

// Deeper texts are refused by parse_json. inline_text and render call themselves once a level, so
// this also bounds their recursion on a value that was read.
constexpr int max_depth = 64;

// The text with every \udc80..\udcff that is not the second half of a surrogate pair (a byte
// kept of a command line, which nlohmann refuses) as \ufffd, of the same length, so that the
// lines and columns of nlohmann's messages stay those of the file.
std::string with_kept_bytes_replaced(std::string_view text) {
    // Replacement happens in a copy and four digits for four, so no offset moves.
    std::string out(text);
    bool after_high = false;
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] != '\\') {
            after_high = false;
            continue;
        }
        unsigned code = 0;
        const char* digits = out.data() + i + 2;
        if (out[i + 1] != 'u' || i + 6 > out.size() ||
            std::from_chars(digits, digits + 4, code, 16).ptr != digits + 4) {
            after_high = false;
            ++i; // an escaped character, perhaps a backslash
            continue;
        }
        if (code >= 0xDC80 && code <= 0xDCFF && !after_high) out.replace(i + 2, 4, "fffd");
        // Only an escape directly before counts as the first half: any other character or escape
        // in between clears the flag.
        after_high = code >= 0xD800 && code <= 0xDBFF;
        // Five here and one from the loop pass the whole six-character escape.
        i += 5;
    }
    return out;
}

// A message of nlohmann's without its exception's name, and cut short: its last token may be
// the rest of the file.
std::string message_of(const json::exception& e) {
    std::string what = e.what();
    // The 15 is the length of "parse error at ", so what is left begins with the line and column.
    // Other messages lose only their bracketed exception name.
    if (const auto at = what.find("parse error at "); at != std::string::npos)
        what.erase(0, at + 15);
    else if (what.rfind("[json.exception.", 0) == 0 && what.find("] ") != std::string::npos)
        what.erase(0, what.find("] ") + 2);
    if (what.size() > 200) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so that the cut falls before a whole
        // character: if bytes 199 to 201 are one character, the message is cut at 199.
        std::size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(what[cut]) & 0xC0) == 0x80) --cut;
        what = what.substr(0, cut) + "...";
    }
    return what;
}

} // namespace

// Stricter than nlohmann alone: the callback sees each element as it is parsed and throws on too
// deep a nesting, a name given twice in an object, or a number outside signed 64-bit whole ones.
// Callers can thus read any number with get<std::int64_t>() without loss. Failures come out as
// std::runtime_error.
json parse_json(std::string_view text) {
    const std::string kept = with_kept_bytes_replaced(text);
    // A stack kept in step with the open objects: pushed at an object's start and popped at its
    // end, so the same name in an outer and an inner object is no duplicate.
    std::vector<std::set<std::string>> names; // of each object open, the members' names so far
    const json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start: names.emplace_back(); [[fallthrough]];
        case json::parse_event_t::array_start:
            if (depth > max_depth)
                throw std::runtime_error("nested deeper than " + std::to_string(max_depth));
            break;
        case json::parse_event_t::object_end: names.pop_back(); break;
        case json::parse_event_t::key:
            // insert() says false for a name already there. nlohmann would otherwise keep one of
            // the two values without a word.
            if (!names.back().insert(parsed.get<std::string>()).second)
                throw std::runtime_error(shorten(json_quote(parsed.get<std::string>())) +
                                         " twice in one object");
            break;
        case json::parse_event_t::value:
            // A decimal point or exponent makes a float, so 1.0 is refused as well as 1.5; so is a
            // whole number too large or too small for nlohmann's 64-bit types, which it reads as a
            // float. The second test refuses 9223372036854775808, one above the signed maximum.
            if (parsed.is_number_float() ||
                (parsed.is_number_unsigned() &&
                 parsed.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()))
                throw std::runtime_error("a number that is not a whole one of 64 bits: " +
                                         shorten(parsed.dump()));
            break;
        default: break;
        }
        // True keeps the element; nothing is filtered out, only refused by throwing.
        return true;
    };
    try {
        return json::parse(kept.begin(), kept.end(), check);
    } catch (const json::exception& e) {
        // Only nlohmann's own exceptions are reworded. The callback's runtime_errors are of
        // another type and pass this handler as they were thrown.
        throw std::runtime_error(message_of(e));
    }
}

// ---- Replications -------------------------------------------------------------------------------

namespace {

// Runs of evenly spaced indices, greedily from the smallest: (first, last, step).
struct index_run {
    // `last` is itself an index of the run, not one past it; a run of a single index has first
    // equal to last and step 1.
    std::uint32_t first, last, step;
};
// The runs of the indices `next(index)` gives in increasing order, until it gives none.
template <class Next>
std::vector<index_run> runs_from(Next next) {
    // Traced for 0, 1, 2, 5, 7, 9: 0 and 1 set step 1, 2 fits, 5 does not, so 0-2 is closed; 5
    // starts the next run, 7 sets step 2, 9 fits. The result is (0, 2, 1) and (5, 9, 2). Being
    // greedy, it makes 0, 2, 3, 4 into 0-2 by 2 and 3-4.
    std::vector<index_run> out;
    std::uint32_t at = 0, following = 0;
    for (bool more = next(at); more; at = following) {
        index_run r{at, at, 1};
        if ((more = next(following))) {
            r.step = following - at;
            // On leaving the loop `following` holds the index that broke the spacing, if there was
            // one, and the outer loop starts the next run with it, so no index is lost between
            // runs.
            do r.last = following;
            while ((more = next(following)) && following - r.last == r.step);
        }
        // A single index has kept step 1 already; an index given twice would have left a step of
        // 0.
        if (r.first == r.last) r.step = 1;
        out.push_back(r);
    }
    return out;
}

// The indices must be ascending, since the steps are differences of unsigned numbers. An empty
// list gives no runs.
std::vector<index_run> runs_of(const std::vector<std::uint32_t>& sorted) {
    std::size_t k = 0;
    return runs_from([&](std::uint32_t& index) {
        if (k == sorted.size()) return false;
        index = sorted[k++];
        return true;
    });
}

json runs_json(const std::vector<index_run>& runs) {
    json out = json::array();
    for (const index_run& r : runs) {
        json range = json::object();
        range["first"] = std::int64_t{r.first};
        range["last"] = std::int64_t{r.last};
        range["step"] = std::int64_t{r.step};
        out.push_back(std::move(range));
    }
    return out;
}

// The runs (0, 2, 1) and (5, 9, 2) read "0-2, 5-9 by 2".
std::string runs_text(const std::vector<index_run>& runs) {
    std::string out;
    for (const index_run& r : runs) {
        if (!out.empty()) out += ", ";
        out += std::to_string(r.first);
        if (r.last == r.first) continue;
        // Two evenly spaced indices read better as themselves.
        if (r.step > 1 && r.last - r.first == r.step) {
            out += ", ";
            out += std::to_string(r.last);
            continue;
        }
        out += '-';
        out += std::to_string(r.last);
        if (r.step > 1) {
            out += " by ";
            out += std::to_string(r.step);
        }
    }
    return out;
}

} // namespace

// Driven by config_columns(), so a column added there appears in the record as well. Whole numbers
// are stored as numbers, any other column as the text append_cell makes of it, under the column's
// record_name where it has one.
json configuration_json(const configuration& c) {
    json v = json::object();
    for (const auto& column : config_columns()) {
        const char* key = column.record_name != nullptr ? column.record_name : column.name;
        if (column.type == column_type::whole) {
            v[key] = static_cast<std::int64_t>(column.get(c));
        } else {
            std::string text;
            append_cell(text, column, column.get(c), c);
            v[key] = text;
        }
    }
    return v;
}

namespace {

json replication_json(const configuration& c, const std::vector<index_run>& runs) {
    json v = configuration_json(c);
    v["indices"] = runs_json(runs);
    return v;
}

std::string configuration_words(const configuration& c) {
    return std::to_string(c.pumps) + (c.pumps == 1 ? " pump, " : " pumps, ") + hour_name(c.hour) +
           ", " + std::to_string(c.capacity) + " L, " + clock_text(c.start) + ", " +
           std::to_string(c.passrate) + " passes/s";
}

// Each configuration's indices must be ascending, as runs_of needs them; they are stored as
// ranges, so the record stays short however many runs there are.
json replications_json(const replication_set& set) {
    json out = json::array();
    for (const auto& [config, indices] : set)
        out.push_back(replication_json(config, runs_of(indices)));
    return out;
}

// The member `key` of an object, or nullptr.
const json* member(const json& object, const char* key) {
    // A value that is no object counts as lacking the member, so callers can look into a record of
    // any shape without testing its type first.
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    // The pointer is into `object` itself and holds only while that object lives unchanged.
    return it == object.end() ? nullptr : &*it;
}

// The experiment's configurations back from its options in experiment.json: each value one that
// batch takes, each list sorted as experiment_options sorts it, each value in it once.
std::vector<configuration> configurations_of(const json& experiment, std::uint32_t& runs) {
    // The range is tested on the 64-bit value, before the cast to int could change it. A null
    // pointer, from a member that is not there, gets the same message as a value of the wrong
    // type.
    const auto whole = [](const json* v, const char* key, int low, int high) {
        if (v == nullptr || !v->is_number_integer())
            throw std::invalid_argument(std::string("no number \"") + key + "\"");
        const auto n = v->get<std::int64_t>();
        if (n < low || n > high)
            throw std::invalid_argument('"' + std::string(key) + "\" out of range");
        return static_cast<int>(n);
    };
    // `rank` turns an item into the int by which its list is sorted, throwing if it is none.
    // Requiring each to be greater than the one before refuses both disorder and repeats: [1, 2]
    // passes, [2, 1] and [1, 1] do not.
    const auto list = [&](const char* key, int low, int high, auto rank) {
        const json* v = member(experiment, key);
        if (v == nullptr || !v->is_array())
            throw std::invalid_argument(std::string("no list \"") + key + "\"");
        std::vector<int> out;
        for (const json& item : *v) {
            out.push_back(rank(item, key, low, high));
            if (out.size() > 1 && out[out.size() - 2] >= out.back())
                throw std::invalid_argument(std::string("\"") + key +
                                            "\" not sorted, or a value in it twice");
        }
        return out;
    };
    // Gives `whole` the signature list() expects of a rank. The two below ignore the bounds, as
    // their parsers decide which texts are valid.
    const auto number = [&](const json& item, const char* key, int low, int high) {
        return whole(&item, key, low, high);
    };
    const auto hour = [](const json& item, const char*, int, int) {
        hour_type h = peak_hour;
        if (!item.is_string() || !hour_from_name(item.get<std::string>(), h))
            throw std::invalid_argument("an unknown hour " + shorten(inline_text(item)));
        // Hours are compared by their place in hour_order, not by name; hour_of_order turns the
        // place back into the hour when the configuration is built.
        return hour_order(h);
    };
    const auto clock = [](const json& item, const char*, int, int) {
        int seconds = 0;
        if (!item.is_string() || !clock_from_text(item.get<std::string>(), seconds))
            throw std::invalid_argument("a clock not HH:MM:SS " + shorten(inline_text(item)));
        return seconds;
    };
    // As much as batch takes.
    runs = static_cast<std::uint32_t>(whole(member(experiment, "runs"), "runs", 1, 1000000));
    // Read before the loops, as inside them they would be parsed again for every combination of
    // the outer values.
    const std::vector<int> starts = list("clocks", 0, 86399, clock);
    const std::vector<int> passrates = list("passrates", 1, 10000, number);
    // Every combination of the five lists: 2 pumps, 3 hours, 2 capacities, 1 clock and 4 passrates
    // give 48 configurations, and one empty list gives none.
    std::vector<configuration> out;
    for (int p : list("pumps", 1, 2, number))
        for (int h : list("hours", 0, 2, hour))
            for (int c : list("capacities", 100, 800, number))
                for (int start : starts)
                    for (int passrate : passrates) {
                        configuration config;
                        config.pumps = p;
                        config.hour = hour_of_order(h);
                        config.capacity = c;
                        config.start = start;
                        config.passrate = passrate;
                        out.push_back(config);
                    }
    // check_merged walks this list side by side with the replications held, so it has to be in the
    // order of configuration's operator<.
    std::sort(out.begin(), out.end());
    return out;
}

struct shard_name {
    int index = 1, count = 1;
    bool operator<(const shard_name& o) const {
        // The split comes first, so 2/3 sorts before 1/4. of_merge relies on it: when the first
        // and the last of a sorted set have the same count, all between them have it too.
        return count != o.count ? count < o.count : index < o.index;
    }
    std::string text() const { return std::to_string(index) + "/" + std::to_string(count); }
};

bool shard_from_text(const std::string& text, shard_name& shard) {
    // The third conversion catches trailing text: "2/4" converts two items and is taken, "2/4x"
    // converts three and is refused. `shard` may have been written to even when the answer is
    // false.
    char end = 0;
    return std::sscanf(text.c_str(), "%d/%d%c", &shard.index, &shard.count, &end) == 2 &&
           shard.count >= 1 && shard.index >= 1 && shard.index <= shard.count;
}

// Why a directory's record is not complete, in words: where it stopped, when it says so.
std::string why_unfinished(const json& record) {
    // Both lookups inside `stopped` give nullptr when it is no object, so the order of the tests
    // below does not matter for them. A record never finished or stopped has no such member and
    // gets the first answer.
    const json* stopped = member(record, "stopped");
    const json* signal = stopped != nullptr ? member(*stopped, "signal") : nullptr;
    const json* kept = stopped != nullptr ? member(*stopped, "runs_kept") : nullptr;
    if (stopped == nullptr || !stopped->is_object()) return "what made it did not finish";
    std::string why = "it was stopped";
    // A full answer reads "it was stopped by SIGTERM after 120 runs". stop() writes a null signal
    // when it was given none, which leads to the other wording.
    if (signal != nullptr && signal->is_string()) {
        // A name as fuelsim writes it is told as it is; anything else quoted.
        const std::string& name = signal->get_ref<const std::string&>();
        const bool plain =
            name.size() <= 16 && name.rfind("SIG", 0) == 0 &&
            name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+") == std::string::npos;
        why += " by " + (plain ? name : platform::quoted_for_message(name));
    } else {
        why += " by a write that failed";
    }
    if (kept != nullptr && kept->is_number_integer())
        why += " after " + std::to_string(kept->get<std::int64_t>()) + " runs";
    return why;
}

// What a directory's experiment.json says; throws std::invalid_argument naming the file.
json read_record(const fs::path& path) {
    // Opened once, never waited on (a FIFO swapped in is refused, not read for ever), and read
    // as far as its size then.
    constexpr std::uintmax_t largest = 64u << 20;
    // The limit, 64 times 2^20 bytes, is spelled out again in the message below; the two have to
    // change together.
    platform::file_problem problem;
    const std::optional<std::string> read =
        platform::read_regular_file(path.string(), largest, problem);
    if (problem.fault == platform::file_fault::not_regular)
        throw std::invalid_argument(path.string() + " is not a regular file");
    if (problem.fault == platform::file_fault::too_big)
        throw std::invalid_argument(path.string() + " is larger than 64 MiB");
    // The two faults with a wording of their own have been dealt with above; any other failure is
    // told with the reason the platform gave.
    if (!read) throw std::invalid_argument("cannot read " + path.string() + ": " + problem.reason);
    return parse_record(*read, path.string());
}

} // namespace

// `name` begins every message, so that among several directories the reader knows which record is
// meant. parse_json's runtime_error is turned into std::invalid_argument, the type that all
// refusals here have.
json parse_record(std::string_view text, const std::string& name) {
    json record;
    try {
        record = parse_json(text);
    } catch (const std::runtime_error& e) {
        throw std::invalid_argument(name + ": " + e.what());
    }
    if (!record.is_object()) throw std::invalid_argument(name + ": not a JSON object");
    // of_merge uses these four members without testing them again, and indexing a const json by a
    // name it lacks is undefined; this check is what makes that use valid. Other members are
    // optional and are looked up with member().
    const auto need = [&](const char* key, json::value_t type) {
        const json* v = member(record, key);
        if (v == nullptr || v->type() != type)
            throw std::invalid_argument(name + ": no \"" + key + "\" as fuelsim writes it");
    };
    need("version", json::value_t::string);
    need("experiment", json::value_t::object);
    need("shards", json::value_t::array);
    need("complete", json::value_t::boolean);
    return record;
}

json index_ranges(const std::vector<std::uint32_t>& sorted_indices) {
    return runs_json(runs_of(sorted_indices));
}

std::string index_ranges_text(const std::vector<std::uint32_t>& sorted_indices) {
    return runs_text(runs_of(sorted_indices));
}

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    // gmtime_r fills this local struct instead of the static one gmtime shares between threads.
    // The text is 20 characters long and fits the buffer below.
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// What defines the experiment, in one normal form: of_merge compares these objects whole, so
// shards started with the same values in another order, or with one repeated, must give equal
// ones. Passrates 50, 20, 50 are recorded as [20, 50].
json experiment_options(const batch_options& options) {
    std::vector<int> pumps = options.pumps, capacities = options.capacities,
                     starts = options.starts, passrates = options.passrates;
    std::vector<hour_type> hours = options.hours;
    for (auto* list : {&pumps, &capacities, &starts, &passrates}) {
        std::sort(list->begin(), list->end());
        // std::unique drops only equal neighbours, so the sort has to come before it.
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    // The same order as configurations_of demands when it reads the list back; sorting by anything
    // else would make it refuse the record.
    std::sort(hours.begin(), hours.end(),
              [](hour_type a, hour_type b) { return hour_order(a) < hour_order(b); });
    hours.erase(std::unique(hours.begin(), hours.end()), hours.end());
    json names = json::array();
    for (hour_type h : hours) names.push_back(hour_name(h));
    json v = json::object();
    v["pumps"] = pumps;
    v["hours"] = names;
    v["capacities"] = capacities;
    json clocks = json::array();
    for (int start : starts) clocks.push_back(clock_text(start));
    v["clocks"] = clocks;
    v["passrates"] = passrates;
    v["runs"] = std::int64_t{options.runs};
    v["seed"] = std::int64_t{options.seed};
    v["seed_derivation"] = seed_derivation;
    // A number when the phase is fixed, the word "random" with its derivation otherwise; phase_of
    // tells the two apart by the type of the value.
    if (options.fixed_phase_us) {
        v["phase_us"] = std::int64_t{*options.fixed_phase_us};
    } else {
        v["phase_us"] = "random";
        v["phase_derivation"] = phase_derivation;
    }
    // A batch to precision targets: they, and the most runs it may take, make the experiment.
    if (!options.precision.empty()) {
        std::vector<std::string> targets;
        for (const std::string& text : options.precision) {
            precision_target t;
            // Parsed and written again so that two spellings of one target compare equal; a text
            // that does not parse is recorded as it was given.
            targets.push_back(precision_target_from_text(text, t) ? precision_target_text(t)
                                                                  : text);
        }
        // By text, so the order of the targets on the command line makes no difference to the
        // comparison.
        std::sort(targets.begin(), targets.end());
        v["precision"] = targets;
        v["max_runs"] = std::int64_t{options.max_runs};
    }
    return v;
}

// ---- The record ---------------------------------------------------------------------------------

namespace {

// What begins a record: the program, its version, the command and its line, the baseline.
json record_start(const std::string& version, const char* command,
                  const std::vector<std::string>& command_line, const std::string& baseline) {
    json root = json::object();
    root["program"] = "fuelsim";
    root["version"] = version;
    root["command"] = command;
    root["command_line"] = command_line;
    // A default json is null: the member is there even when no baseline was given.
    root["baseline"] = baseline.empty() ? json() : json(baseline);
    return root;
}

} // namespace

// Groups the first `count` jobs by configuration, stopping at the end of the list if `count` is
// larger. With jobs A0, A1, B0 a count of 2 gives A with 0 and 1, and B does not appear.
replication_set first_replications(const job_list& jobs, std::size_t count) {
    replication_set set;
    for (std::size_t k = 0; k < count && k < jobs.count; ++k) {
        const job j = jobs.at(k);
        // Only the last group is compared, so the jobs of a configuration must follow one another;
        // one that came back later would get a second group.
        if (set.empty() || !(set.back().first == j.config)) set.push_back({j.config, {}});
        set.back().second.push_back(j.replication);
    }
    return set;
}

// Describes the batch as planned, before any result: all jobs are listed as its replications.
// finish, stop and took change the record afterwards.
experiment_record experiment_record::of_batch(const batch_options& options, const job_list& jobs) {
    experiment_record r;
    r.root_ = record_start(options.version, "batch", options.command_line, options.baseline);
    r.experiment_ = experiment_options(options);
    r.intervals_ = options.intervals;
    // The intervals use the experiment's seed, and of_merge takes it back from the shards' record,
    // so a merge draws its resamples from the same seed as a batch.
    r.intervals_.seed = options.seed;
    r.jobs_ = options.jobs > 0 ? options.jobs : available_cores();
    r.shards_ = {shard_name{options.shard_index, options.shard_count}.text()};
    r.replications_ = replications_json(first_replications(jobs, jobs.count));
    r.started_ = utc_now();
    return r;
}

// The first directory with a record sets the version and the experiment, and each later one must
// equal it in both. Only the records are compared here; whether the replications are the right
// ones is for check_merged, once they are known.
experiment_record experiment_record::of_merge(const summarize_options& options) {
    experiment_record r;
    r.is_merge_ = true;
    r.partial_ = options.partial;
    r.root_ = record_start(options.version, "summarize", options.command_line, options.baseline);
    r.intervals_ = options.intervals;
    r.started_ = utc_now();

    std::string first_dir, first_version;
    std::set<shard_name> shards;
    // Turned off by one directory without a record: with its shards unknown, shard_count_ is not
    // set and check_merged names no absent shards.
    bool shards_known = true;
    for (const std::string& dir : options.dirs) {
        const fs::path path = fs::path(dir) / "experiment.json";
        std::error_code ec;
        json entry = json::object();
        entry["directory"] = dir;
        // An error in looking counts as no record, since exists() then answers false instead of
        // throwing.
        if (!fs::exists(path, ec)) {
            if (!options.partial)
                throw std::invalid_argument(dir + " has no experiment.json (made by an older "
                                                  "fuelsim?), so what it holds cannot be "
                                                  "checked; --partial merges it unchecked");
            shards_known = false;
            // Nulls, not left out, so that the merged record shows which directory was taken
            // unchecked.
            entry["version"] = nullptr;
            entry["shards"] = nullptr;
            entry["complete"] = nullptr;
            r.merged_.push_back(std::move(entry));
            continue;
        }
        const json record = read_record(path);
        const std::string& version = record["version"].get_ref<const std::string&>();
        const json& experiment = record["experiment"];
        if (first_dir.empty()) {
            first_dir = dir;
            first_version = version;
            r.experiment_ = experiment;
        } else if (version != first_version) {
            throw std::invalid_argument(
                dir + " was made by fuelsim " + platform::quoted_for_message(version) + ", " +
                first_dir + " by fuelsim " + platform::quoted_for_message(first_version) +
                "; the results of two versions are not merged");
        } else if (!(experiment == r.experiment_)) {
            // Gathered from both sides: first the members of the first experiment that differ or
            // are missing here, then those only this one has. A different number of runs reads
            // "runs 200 (not 100)".
            std::string differences;
            for (const auto& [key, value] : r.experiment_.items()) {
                const json* other = member(experiment, key.c_str());
                if (other != nullptr && *other == value) continue;
                differences += (differences.empty() ? "" : ", ") + key + " " +
                               (other ? shorten(inline_text(*other)) : "missing") + " (not " +
                               shorten(inline_text(value)) + ")";
            }
            for (const auto& [key, value] : experiment.items())
                if (member(r.experiment_, key.c_str()) == nullptr)
                    differences += (differences.empty() ? "" : ", ") + key + " " +
                                   shorten(inline_text(value)) + " (not there)";
            throw std::invalid_argument(dir + " is of another experiment than " + first_dir +
                                        ": its " + differences);
        }
        const bool complete = record["complete"].get<bool>();
        // A directory that stopped early is taken only with --partial, and entry["complete"] below
        // records that it was.
        if (!complete && !options.partial)
            throw std::invalid_argument(dir + " is not complete: " + why_unfinished(record) +
                                        "; --partial merges what it holds");
        json held = json::array();
        for (const json& s : record["shards"]) {
            shard_name shard;
            if (!s.is_string() || !shard_from_text(s.get<std::string>(), shard))
                throw std::invalid_argument(path.string() + ": a shard that is not I/N");
            // A set, so a shard named by two directories is listed once in `shards`, while each
            // directory's own entry keeps it.
            shards.insert(shard);
            held.push_back(shard.text());
        }
        entry["version"] = version;
        entry["shards"] = held;
        entry["complete"] = complete;
        r.merged_.push_back(std::move(entry));
    }
    for (const shard_name& s : shards) r.shards_.push_back(s.text());
    // Replaces the seed from the summarize options when the experiment tells one; without a
    // record, or with a seed out of range, the options' seed stays.
    if (auto seed = r.experiment_seed()) r.intervals_.seed = *seed;
    // The shards missing are known when every directory tells its own, all of one split.
    if (shards_known && !shards.empty() && shards.begin()->count == shards.rbegin()->count)
        r.shard_count_ = shards.begin()->count;
    return r;
}

// Compares what the directories hold with what the experiment asks for. `held` must be sorted by
// configuration, with ascending indices. Replications or configurations foreign to the experiment
// are refused even with --partial; gaps are recorded, and refused without it.
void experiment_record::check_merged(const replication_set& held) {
    replications_ = replications_json(held);
    if (!experiment_.is_object()) return; // nothing known to check against

    std::uint32_t count = 0;
    std::vector<configuration> expected;
    try {
        expected = configurations_of(experiment_, count);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("experiment.json: ") + e.what());
    }
    // The indices each configuration lacks, as runs: they are not listed one by one.
    std::vector<std::pair<configuration, std::vector<index_run>>> missing;
    // A position in `held` that moves on only when its configuration is the expected one. A
    // foreign configuration is never matched, so it holds the position there to the end, and the
    // test after the loop finds it.
    std::size_t h = 0;
    for (const configuration& config : expected) {
        const std::vector<std::uint32_t>* present = nullptr;
        if (h < held.size() && held[h].first == config) present = &held[h++].second;
        // The indices ascend, so the last is the greatest and the only one to test: with a count
        // of 100 the valid ones are 0 to 99, and 100 is refused.
        if (present != nullptr && !present->empty() && present->back() >= count)
            throw std::invalid_argument("replication " + std::to_string(present->back()) + " of " +
                                        configuration_words(config) +
                                        " is not one of the experiment's " + std::to_string(count));
        std::uint32_t i = 0;
        std::size_t k = 0;
        // Yields the gaps one at a time; i and k live outside the lambda so that each call goes on
        // where the last stopped. With a count of 6 and 0, 1, 4 present it gives 2, 3, 5, which
        // become the runs 2-3 and 5. A configuration not held at all lacks 0 to count - 1, a
        // single run.
        std::vector<index_run> lacking = runs_from([&](std::uint32_t& index) {
            for (; i < count; ++i) {
                while (present != nullptr && k < present->size() && (*present)[k] < i) ++k;
                if (present != nullptr && k < present->size() && (*present)[k] == i) continue;
                // Steps past the index being returned, which the loop's own increment is not
                // reached to do.
                index = i++;
                return true;
            }
            return false;
        });
        if (!lacking.empty()) missing.push_back({config, std::move(lacking)});
    }
    // Has to come before the gaps are reported: once the position is held up by a foreign
    // configuration, the expected ones after it look missing though they are there.
    if (h < held.size())
        throw std::invalid_argument("the directories hold " + configuration_words(held[h].first) +
                                    ", which is not one of the experiment's configurations");
    // Set before the decision below, so a partial merge carries its gaps into the record; an empty
    // list says that the comparison was made and found none.
    missing_ = json::array();
    for (const auto& [config, runs] : missing) missing_.push_back(replication_json(config, runs));
    if (missing.empty() || partial_) return;

    std::string text = "the merge lacks ";
    // Above 0 only when every directory told its shards and all were of one split. With 1/4, 3/4
    // and 4/4 present the text goes on "shard 2/4, that is replications ...".
    if (shard_count_ > 0) {
        std::vector<std::string> absent;
        for (int i = 1; i <= shard_count_; ++i) {
            const std::string name = shard_name{i, shard_count_}.text();
            if (std::find(shards_.begin(), shards_.end(), name) == shards_.end())
                absent.push_back(name);
        }
        // All shards may be named and replications still be lacking, for instance when one of them
        // is incomplete; then only the replications are told.
        if (!absent.empty()) {
            text += absent.size() == 1 ? "shard " : "shards ";
            for (std::size_t i = 0; i < absent.size(); ++i) text += (i ? ", " : "") + absent[i];
            text += ", that is ";
        }
    }
    text += "replications ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        text += i ? "; " : "";
        text += runs_text(missing[i].second) + " of " + configuration_words(missing[i].first);
    }
    throw std::invalid_argument(text + "; --partial merges what there is");
}

// For a batch whose number of runs is settled by its precision targets: the planned `runs` is
// overwritten by the number taken, and the replications by 0 to runs - 1 of each configuration.
// Both must change together, because check_merged later measures the replications against `runs`.
void experiment_record::took(std::uint32_t runs, const std::vector<configuration>& configs) {
    experiment_["runs"] = std::int64_t{runs};
    replication_set set;
    for (const configuration& c : configs) {
        std::vector<std::uint32_t> indices(runs);
        for (std::uint32_t i = 0; i < runs; ++i) indices[i] = i;
        set.push_back({c, std::move(indices)});
    }
    replications_ = replications_json(set);
}

// Empty when the experiment has no targets or none is known; items that are not strings are passed
// over.
std::vector<std::string> experiment_record::precision_targets() const {
    std::vector<std::string> texts;
    const json* targets = member(experiment_, "precision");
    if (targets == nullptr || !targets->is_array()) return texts;
    for (const json& t : *targets)
        if (t.is_string()) texts.push_back(t.get<std::string>());
    return texts;
}

// No value when the record does not tell the phase. A fixed one holds for every index and must lie
// in 0 to 999999; a random one is derived again from the seed and the index alone, so all
// configurations share it at the same index.
std::optional<int> experiment_record::phase_of(std::uint32_t index) const {
    const json* phase = member(experiment_, "phase_us");
    if (phase == nullptr) return std::nullopt;
    if (phase->is_number_integer()) {
        const auto fixed = phase->get<std::int64_t>();
        if (fixed < 0 || fixed > 999999) return std::nullopt;
        return static_cast<int>(fixed);
    }
    const std::optional<std::uint32_t> seed = experiment_seed();
    // Any other word is a derivation not known here, and without a seed nothing can be derived.
    if (*phase != "random" || !seed) return std::nullopt;
    return replication_phase(*seed, index);
}

std::optional<std::uint32_t> experiment_record::experiment_seed() const {
    const json* seed = member(experiment_, "seed");
    // Tested as 64-bit numbers, since the cast to 32 bits would turn 4294967296 into 0 and pass it
    // off as another seed.
    if (seed == nullptr || !seed->is_number_integer() || seed->get<std::int64_t>() < 0 ||
        seed->get<std::int64_t>() > 0xFFFFFFFF)
        return std::nullopt;
    return static_cast<std::uint32_t>(seed->get<std::int64_t>());
}

// Builds the whole object anew from the fields and changes none of them, so it can be written at
// any point of the run. Members that only a merge or only a batch has are left out of the other's
// record.
json experiment_record::compose() const {
    json out = root_;
    out["experiment"] = experiment_;
    // How summary.csv's and intervals.csv's intervals were made: a bootstrap's resamples and the
    // seed its streams are derived from (bootstrap_stream_seed) make them again to the digit.
    json intervals = json::object();
    intervals["method"] = interval_method_name(intervals_.method);
    intervals["confidence_percent"] = 95;
    // Null for any other method, which draws no resamples.
    intervals["resamples"] = intervals_.method == interval_method::bootstrap
                                 ? json(std::int64_t{intervals_.resamples})
                                 : json();
    intervals["seed"] = std::int64_t{intervals_.seed};
    intervals["stream"] = "splitmix64(seed, pumps, hour, capacity, start, passrate, "
                          "fnv1a64(figure))";
    out["intervals"] = intervals;
    if (!is_merge_) out["jobs"] = jobs_;
    out["shards"] = shards_;
    if (is_merge_) {
        out["merged"] = merged_;
        out["partial"] = partial_;
    }
    out["replications"] = replications_;
    if (!precision_.is_null()) out["precision"] = precision_;
    if (is_merge_) out["missing"] = missing_;
    out["started"] = started_;
    // Null until finish or stop sets the time, so a record left by a process that was killed shows
    // that it never ended.
    out["ended"] = ended_.empty() ? json() : json(ended_);
    out["complete"] = complete_;
    if (!stopped_.is_null()) out["stopped"] = stopped_;
    return out;
}

// Written to a second file in the same directory and renamed over the record, which replaces it in
// one step: a reader finds the old text or the new one, and a failed write leaves the old one in
// place. Another directory could be on another file system, where a rename fails.
void experiment_record::write(const std::string& dir) const {
    const fs::path path = fs::path(dir) / "experiment.json";
    const fs::path part = fs::path(dir) / ".experiment.json.part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << json_text(compose());
        // Closing comes before the test because buffered text may reach the disk only now; a full
        // disk could otherwise go unseen.
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(part, ec);
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    std::error_code ec;
    fs::rename(part, path, ec);
    if (ec) throw std::runtime_error("cannot write " + path.string() + ": " + ec.message());
}

// The time and the flag must be set before write(), which stores the fields as they are at that
// moment.
void experiment_record::finish(const std::string& dir) {
    ended_ = utc_now();
    complete_ = true;
    write(dir);
}

void experiment_record::stop(const std::string& dir, const std::string& reason,
                             const std::string& signal, std::size_t runs_kept,
                             const replication_set* kept) noexcept {
    // The function is noexcept, so an exception leaving it would end the process; a record that
    // cannot be written is given up instead.
    try {
        ended_ = utc_now();
        complete_ = false;
        json stopped = json::object();
        stopped["reason"] = reason;
        stopped["signal"] = signal.empty() ? json() : json(signal);
        stopped["runs_kept"] = static_cast<std::int64_t>(runs_kept);
        // The replications kept: the list given, if there is one; none when no run was kept;
        // otherwise all those the record names already.
        stopped["kept"] = kept != nullptr  ? replications_json(*kept)
                          : runs_kept == 0 ? json::array()
                                           : replications_;
        stopped_ = std::move(stopped);
        write(dir);
    } catch (const std::exception&) {
        // The record stays as it was last written: "complete": false.
    }
}

// Takes back a record with no results beside it; with any other entry in the directory it stays.
void remove_record_if_alone(const std::string& dir) {
    std::error_code ec;
    const fs::path path = fs::path(dir) / "experiment.json";
    // Entries come as `dir` joined with their name, just as `path` is built, so the two compare
    // equal for the record itself.
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path() != path) return;
    fs::remove(path, ec);
}

} // namespace experiments
