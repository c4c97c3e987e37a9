// experiment.json: a small JSON writer and reader, and what batch and summarize record in it.
#include "experiments/provenance.h"
#include "experiments/records.h"

#include "platform/machine/host_file.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace experiments {

namespace fs = std::filesystem;

// ---- JSON values --------------------------------------------------------------------------------

json json::of(bool value) {
    json v;
    v.kind = type::boolean;
    v.boolean = value;
    return v;
}

json json::of(std::int64_t value) {
    json v;
    v.kind = type::number;
    v.number = value;
    return v;
}

json json::of(const std::string& value) {
    json v;
    v.kind = type::string;
    v.text = value;
    return v;
}

json json::array(std::vector<json> items) {
    json v;
    v.kind = type::array;
    v.items = std::move(items);
    return v;
}

json json::object() {
    json v;
    v.kind = type::object;
    return v;
}

json& json::add(const std::string& key, json value) {
    members.emplace_back(key, std::move(value));
    return *this;
}

const json* json::find(const std::string& key) const {
    for (const auto& [k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

bool json::operator==(const json& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
    case type::null: return true;
    case type::boolean: return boolean == other.boolean;
    case type::number: return number == other.number;
    case type::string: return text == other.text;
    case type::array: return items == other.items;
    case type::object: return members == other.members;
    }
    return false;
}

// ---- Writing ------------------------------------------------------------------------------------

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0 when the byte there does not start one
// (overlong forms and surrogates are not valid).
std::size_t utf8_length(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned lead = byte(i);
    std::size_t n = 0;
    unsigned low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

std::string inline_text(const json& v) {
    switch (v.kind) {
    case json::type::null: return "null";
    case json::type::boolean: return v.boolean ? "true" : "false";
    case json::type::number: return std::to_string(v.number);
    case json::type::string: return json_quote(v.text);
    case json::type::array: {
        std::string out = "[";
        for (std::size_t i = 0; i < v.items.size(); ++i)
            out += (i ? ", " : "") + inline_text(v.items[i]);
        return out + "]";
    }
    case json::type::object: {
        std::string out = "{";
        for (std::size_t i = 0; i < v.members.size(); ++i)
            out += (i ? ", " : "") + json_quote(v.members[i].first) + ": " +
                   inline_text(v.members[i].second);
        return out + "}";
    }
    }
    return "null";
}

constexpr std::size_t line_width = 100;

// `v` starting at `column` of a line whose members are indented by `indent`.
void render(const json& v, std::size_t column, std::size_t indent, std::string& out) {
    std::string flat = inline_text(v);
    const bool compound = v.kind == json::type::array || v.kind == json::type::object;
    if (!compound || column + flat.size() + 1 <= line_width ||
        (v.items.empty() && v.members.empty())) {
        out += flat;
        return;
    }
    const std::string inner(indent + 2, ' ');
    const bool is_array = v.kind == json::type::array;
    out += is_array ? "[\n" : "{\n";
    const std::size_t count = is_array ? v.items.size() : v.members.size();
    for (std::size_t i = 0; i < count; ++i) {
        out += inner;
        if (is_array) {
            render(v.items[i], inner.size(), indent + 2, out);
        } else {
            std::string key = json_quote(v.members[i].first) + ": ";
            out += key;
            render(v.members[i].second, inner.size() + key.size(), indent + 2, out);
        }
        out += i + 1 < count ? ",\n" : "\n";
    }
    out += std::string(indent, ' ') + (is_array ? "]" : "}");
}

} // namespace

std::string json_quote(const std::string& bytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        char escape[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\b') {
            out += "\\b";
        } else if (c == '\f') {
            out += "\\f";
        } else if (c < 0x20) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c >= 0x80) {
            if (std::size_t n = utf8_length(bytes, i); n > 0) {
                out.append(bytes, i, n);
                i += n;
                continue;
            }
            std::snprintf(escape, sizeof escape, "\\udc%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

std::string json_text(const json& value) {
    std::string out;
    render(value, 0, 0, out);
    return out + "\n";
}

// ---- Reading ------------------------------------------------------------------------------------

namespace {

class json_reader {
  public:
    explicit json_reader(const std::string& text) : s_(text) {}

    json document() {
        json v = value(0);
        space();
        if (at_ < s_.size()) fail("something after the value");
        return v;
    }

  private:
    const std::string& s_;
    std::size_t at_ = 0;
    static constexpr int max_depth = 64;

    [[noreturn]] void fail(const std::string& what) const {
        const auto line =
            1 + std::count(s_.begin(),
                           s_.begin() + static_cast<std::ptrdiff_t>(std::min(at_, s_.size())),
                           '\n');
        throw std::runtime_error("line " + std::to_string(line) + ": " + what);
    }

    void space() {
        while (at_ < s_.size() &&
               (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }

    bool take(const char* word) {
        const std::string w = word;
        if (s_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }

    json value(int depth) {
        if (depth > max_depth) fail("nested too deep");
        space();
        if (at_ >= s_.size()) fail("the text ends where a value should be");
        const char c = s_[at_];
        if (c == '{') return object(depth);
        if (c == '[') return array(depth);
        if (c == '"') return json::of(string());
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        if (take("true")) return json::of(true);
        if (take("false")) return json::of(false);
        if (take("null")) return json{};
        fail("not a JSON value");
    }

    json object(int depth) {
        json v = json::object();
        ++at_;
        space();
        if (at_ < s_.size() && s_[at_] == '}') {
            ++at_;
            return v;
        }
        for (;;) {
            space();
            if (at_ >= s_.size() || s_[at_] != '"') fail("a member's name should be here");
            std::string key = string();
            space();
            if (at_ >= s_.size() || s_[at_] != ':') fail("':' should follow a member's name");
            ++at_;
            v.add(key, value(depth + 1));
            space();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == '}') {
                ++at_;
                return v;
            }
            fail("',' or '}' should be here");
        }
    }

    json array(int depth) {
        json v = json::array();
        ++at_;
        space();
        if (at_ < s_.size() && s_[at_] == ']') {
            ++at_;
            return v;
        }
        for (;;) {
            v.items.push_back(value(depth + 1));
            space();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == ']') {
                ++at_;
                return v;
            }
            fail("',' or ']' should be here");
        }
    }

    json number() {
        const std::size_t start = at_;
        const bool negative = s_[at_] == '-';
        if (negative) ++at_;
        if (at_ >= s_.size() || s_[at_] < '0' || s_[at_] > '9') fail("a digit should be here");
        if (s_[at_] == '0' && at_ + 1 < s_.size() && s_[at_ + 1] >= '0' && s_[at_ + 1] <= '9')
            fail("a number with a leading zero");
        std::uint64_t magnitude = 0;
        const std::uint64_t limit =
            negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') {
            const auto digit = static_cast<std::uint64_t>(s_[at_] - '0');
            if (magnitude > (limit - digit) / 10) fail("a number too large");
            magnitude = magnitude * 10 + digit;
            ++at_;
        }
        if (at_ < s_.size() && (s_[at_] == '.' || s_[at_] == 'e' || s_[at_] == 'E'))
            fail("a number that is not whole: " +
                 s_.substr(start, std::min<std::size_t>(at_ - start + 1, 40)));
        if (!negative) return json::of(static_cast<std::int64_t>(magnitude));
        return json::of(magnitude == (std::uint64_t{1} << 63)
                            ? INT64_MIN
                            : -static_cast<std::int64_t>(magnitude));
    }

    unsigned hex4() {
        if (at_ + 4 > s_.size()) fail("\\u wants four hex digits");
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[at_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                fail("\\u wants four hex digits");
        }
        return v;
    }

    static void put_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string string() {
        std::string out;
        ++at_; // the opening quote
        for (;;) {
            if (at_ >= s_.size()) fail("a string without its closing quote");
            const auto c = static_cast<unsigned char>(s_[at_++]);
            if (c == '"') return out;
            if (c < 0x20) fail("a control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= s_.size()) fail("a string without its closing quote");
            switch (s_[at_++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = hex4();
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (!take("\\u")) fail("a high surrogate alone");
                    const unsigned low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) fail("a high surrogate alone");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC80 && code <= 0xDCFF) {
                    out += static_cast<char>(code - 0xDC00); // a byte that was not UTF-8
                    break;
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    fail("a low surrogate alone");
                }
                put_utf8(out, code);
                break;
            }
            default: fail("an unknown escape in a string");
            }
        }
    }
};

} // namespace

json parse_json(const std::string& text) {
    return json_reader(text).document();
}

// ---- Replications -------------------------------------------------------------------------------

namespace {

// Runs of evenly spaced indices, greedily from the smallest: (first, last, step).
struct index_run {
    std::uint32_t first, last, step;
};
std::vector<index_run> runs_of(const std::vector<std::uint32_t>& sorted) {
    std::vector<index_run> out;
    for (std::size_t i = 0; i < sorted.size();) {
        index_run r{sorted[i], sorted[i], 1};
        std::size_t j = i + 1;
        if (j < sorted.size()) {
            r.step = sorted[j] - sorted[i];
            while (j < sorted.size() && sorted[j] - sorted[j - 1] == r.step) r.last = sorted[j++];
        }
        if (r.first == r.last) r.step = 1;
        out.push_back(r);
        i = j;
    }
    return out;
}

// A configuration by its columns (records.h): a whole number as a number, a word or a time of
// day as its text.
json configuration_json(const configuration& c) {
    json v = json::object();
    for (const auto& column : config_columns()) {
        const char* key = column.record_name != nullptr ? column.record_name : column.name;
        if (column.type == column_type::whole) {
            v.add(key, json::of(static_cast<std::int64_t>(column.get(c))));
        } else {
            std::string text;
            append_cell(text, column, column.get(c), c);
            v.add(key, json::of(text));
        }
    }
    return v;
}

std::string configuration_words(const configuration& c) {
    return std::to_string(c.pumps) + (c.pumps == 1 ? " pump, " : " pumps, ") + hour_name(c.hour) +
           ", " + std::to_string(c.capacity) + " L, " + clock_text(c.start) + ", " +
           std::to_string(c.passrate) + " passes/s";
}

json replications_json(const replication_set& set) {
    json out = json::array();
    for (const auto& [config, indices] : set) {
        json entry = configuration_json(config);
        entry.add("indices", index_ranges(indices));
        out.items.push_back(std::move(entry));
    }
    return out;
}

// The experiment's configurations back from its options in experiment.json.
std::vector<configuration> configurations_of(const json& experiment, std::uint32_t& runs) {
    const auto list = [&](const char* key) -> const std::vector<json>& {
        const json* v = experiment.find(key);
        if (v == nullptr || v->kind != json::type::array)
            throw std::invalid_argument(std::string("no list \"") + key + "\"");
        return v->items;
    };
    const auto number = [&](const char* key) {
        const json* v = experiment.find(key);
        if (v == nullptr || v->kind != json::type::number)
            throw std::invalid_argument(std::string("no number \"") + key + "\"");
        return v->number;
    };
    const json* clock = experiment.find("clock");
    int seconds = 0;
    if (clock == nullptr || !clock_from_text(clock->text, seconds))
        throw std::invalid_argument("no \"clock\" HH:MM:SS");
    const std::int64_t r = number("runs");
    if (r < 1 || r > 0xFFFFFFFF) throw std::invalid_argument("\"runs\" out of range");
    runs = static_cast<std::uint32_t>(r);
    std::vector<configuration> out;
    for (const json& p : list("pumps"))
        for (const json& h : list("hours"))
            for (const json& c : list("capacities")) {
                configuration config;
                config.pumps = static_cast<int>(p.number);
                if (!hour_from_name(h.text, config.hour))
                    throw std::invalid_argument("an unknown hour \"" + h.text + "\"");
                config.capacity = static_cast<int>(c.number);
                config.start = seconds;
                config.passrate = static_cast<int>(number("passrate"));
                out.push_back(config);
            }
    std::sort(out.begin(), out.end());
    return out;
}

struct shard_name {
    int index = 1, count = 1;
    bool operator<(const shard_name& o) const {
        return count != o.count ? count < o.count : index < o.index;
    }
    std::string text() const { return std::to_string(index) + "/" + std::to_string(count); }
};

bool shard_from_text(const std::string& text, shard_name& shard) {
    char end = 0;
    return std::sscanf(text.c_str(), "%d/%d%c", &shard.index, &shard.count, &end) == 2 &&
           shard.count >= 1 && shard.index >= 1 && shard.index <= shard.count;
}

// What a directory's experiment.json says; throws std::invalid_argument naming the file.
json read_record(const fs::path& path) {
    // Opened once, never waited on (a FIFO swapped in is refused, not read for ever), and read
    // as far as its size then.
    constexpr std::uintmax_t largest = 64u << 20;
    platform::file_problem problem;
    const std::optional<std::string> read =
        platform::read_regular_file(path.string(), largest, problem);
    if (problem.fault == platform::file_fault::not_regular)
        throw std::invalid_argument(path.string() + " is not a regular file");
    if (problem.fault == platform::file_fault::too_big)
        throw std::invalid_argument(path.string() + " is larger than 64 MiB");
    if (!read) throw std::invalid_argument("cannot read " + path.string() + ": " + problem.reason);
    const std::string& text = *read;
    json record;
    try {
        record = parse_json(text);
    } catch (const std::exception& e) {
        throw std::invalid_argument(path.string() + ": " + e.what());
    }
    const auto need = [&](const char* key, json::type kind) {
        const json* v = record.find(key);
        if (v == nullptr || v->kind != kind)
            throw std::invalid_argument(path.string() + ": no \"" + key +
                                        "\" as fuelsim writes it");
    };
    if (record.kind != json::type::object)
        throw std::invalid_argument(path.string() + ": not a JSON object");
    need("version", json::type::string);
    need("experiment", json::type::object);
    need("shards", json::type::array);
    need("complete", json::type::boolean);
    return record;
}

std::string shorten(const std::string& text) {
    return text.size() <= 40 ? text : text.substr(0, 40) + "...";
}

} // namespace

json index_ranges(const std::vector<std::uint32_t>& sorted_indices) {
    json out = json::array();
    for (const index_run& r : runs_of(sorted_indices)) {
        json range = json::object();
        range.add("first", json::of(std::int64_t{r.first}));
        range.add("last", json::of(std::int64_t{r.last}));
        range.add("step", json::of(std::int64_t{r.step}));
        out.items.push_back(std::move(range));
    }
    return out;
}

std::string index_ranges_text(const std::vector<std::uint32_t>& sorted_indices) {
    std::string out;
    for (const index_run& r : runs_of(sorted_indices)) {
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

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

json experiment_options(const batch_options& options) {
    std::vector<int> pumps = options.pumps, capacities = options.capacities;
    std::vector<hour_type> hours = options.hours;
    for (auto* list : {&pumps, &capacities}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    std::sort(hours.begin(), hours.end(),
              [](hour_type a, hour_type b) { return hour_order(a) < hour_order(b); });
    hours.erase(std::unique(hours.begin(), hours.end()), hours.end());
    const auto numbers = [](const std::vector<int>& list) {
        json out = json::array();
        for (int n : list) out.items.push_back(json::of(std::int64_t{n}));
        return out;
    };
    json names = json::array();
    for (hour_type h : hours) names.items.push_back(json::of(hour_name(h)));
    json v = json::object();
    v.add("pumps", numbers(pumps));
    v.add("hours", names);
    v.add("capacities", numbers(capacities));
    v.add("clock", json::of(clock_text(options.start)));
    v.add("passrate", json::of(std::int64_t{options.passrate}));
    v.add("runs", json::of(std::int64_t{options.runs}));
    v.add("seed", json::of(std::int64_t{options.seed}));
    v.add("seed_derivation", json::of(seed_derivation));
    return v;
}

// ---- The record ---------------------------------------------------------------------------------

experiment_record experiment_record::of_batch(const batch_options& options, const job_list& jobs) {
    experiment_record r;
    json line = json::array();
    for (const auto& arg : options.command_line) line.items.push_back(json::of(arg));
    r.root_ = json::object();
    r.root_.add("program", json::of("fuelsim"));
    r.root_.add("version", json::of(options.version));
    r.root_.add("command", json::of("batch"));
    r.root_.add("command_line", line);
    r.root_.add("baseline", options.baseline.empty() ? json{} : json::of(options.baseline));
    r.experiment_ = experiment_options(options);
    r.intervals_ = options.intervals;
    r.intervals_.seed = options.seed;
    r.jobs_ = options.jobs > 0 ? options.jobs : available_cores();
    r.shards_ = {shard_name{options.shard_index, options.shard_count}.text()};
    replication_set set;
    for (std::size_t k = 0; k < jobs.count; ++k) {
        const job j = jobs.at(k);
        if (set.empty() || !(set.back().first == j.config)) set.push_back({j.config, {}});
        set.back().second.push_back(j.replication);
    }
    r.replications_ = replications_json(set);
    r.started_ = utc_now();
    return r;
}

experiment_record experiment_record::of_merge(const summarize_options& options) {
    experiment_record r;
    r.is_merge_ = true;
    r.partial_ = options.partial;
    json line = json::array();
    for (const auto& arg : options.command_line) line.items.push_back(json::of(arg));
    r.root_ = json::object();
    r.root_.add("program", json::of("fuelsim"));
    r.root_.add("version", json::of(options.version));
    r.root_.add("command", json::of("summarize"));
    r.intervals_ = options.intervals;
    r.root_.add("command_line", line);
    r.root_.add("baseline", options.baseline.empty() ? json{} : json::of(options.baseline));
    r.started_ = utc_now();

    std::string first_dir, first_version;
    std::set<shard_name> shards;
    bool shards_known = true;
    for (const std::string& dir : options.dirs) {
        const fs::path path = fs::path(dir) / "experiment.json";
        std::error_code ec;
        json entry = json::object();
        entry.add("directory", json::of(dir));
        if (!fs::exists(path, ec)) {
            if (!options.partial)
                throw std::invalid_argument(dir + " has no experiment.json (made by an older "
                                                  "fuelsim?), so what it holds cannot be "
                                                  "checked; --partial merges it unchecked");
            shards_known = false;
            entry.add("version", json{}).add("shards", json{}).add("complete", json{});
            r.merged_.items.push_back(std::move(entry));
            continue;
        }
        const json record = read_record(path);
        const std::string& version = record.find("version")->text;
        const json& experiment = *record.find("experiment");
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
            std::string differences;
            for (const auto& [key, value] : r.experiment_.members) {
                const json* other = experiment.find(key);
                if (other != nullptr && *other == value) continue;
                differences += (differences.empty() ? "" : ", ") + key + " " +
                               (other ? shorten(inline_text(*other)) : "missing") + " (not " +
                               shorten(inline_text(value)) + ")";
            }
            for (const auto& [key, value] : experiment.members)
                if (r.experiment_.find(key) == nullptr)
                    differences += (differences.empty() ? "" : ", ") + key + " " +
                                   shorten(inline_text(value)) + " (not there)";
            throw std::invalid_argument(dir + " is of another experiment than " + first_dir +
                                        ": its " + differences);
        }
        const bool complete = record.find("complete")->boolean;
        if (!complete && !options.partial)
            throw std::invalid_argument(dir + " is not complete: what made it did not finish; "
                                              "--partial merges what it holds");
        json held = json::array();
        for (const json& s : record.find("shards")->items) {
            shard_name shard;
            if (s.kind != json::type::string || !shard_from_text(s.text, shard))
                throw std::invalid_argument(path.string() + ": a shard that is not I/N");
            shards.insert(shard);
            held.items.push_back(json::of(shard.text()));
        }
        entry.add("version", json::of(version))
            .add("shards", held)
            .add("complete", json::of(complete));
        r.merged_.items.push_back(std::move(entry));
    }
    for (const shard_name& s : shards) r.shards_.push_back(s.text());
    if (auto seed = r.experiment_seed()) r.intervals_.seed = *seed;
    // The shards missing are known when every directory tells its own, all of one split.
    if (shards_known && !shards.empty() && shards.begin()->count == shards.rbegin()->count)
        r.shard_count_ = shards.begin()->count;
    return r;
}

void experiment_record::check_merged(const replication_set& held) {
    replications_ = replications_json(held);
    if (experiment_.kind != json::type::object) return; // nothing known to check against

    std::uint32_t count = 0;
    std::vector<configuration> expected;
    try {
        expected = configurations_of(experiment_, count);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("experiment.json: ") + e.what());
    }
    replication_set missing;
    std::size_t h = 0;
    for (const configuration& config : expected) {
        std::vector<std::uint32_t> present;
        if (h < held.size() && held[h].first == config) present = held[h++].second;
        std::vector<std::uint32_t> lacking;
        std::size_t k = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            while (k < present.size() && present[k] < i) ++k;
            if (k < present.size() && present[k] == i) continue;
            lacking.push_back(i);
        }
        if (!present.empty() && present.back() >= count)
            throw std::invalid_argument("replication " + std::to_string(present.back()) + " of " +
                                        configuration_words(config) +
                                        " is not one of the experiment's " + std::to_string(count));
        if (!lacking.empty()) missing.push_back({config, std::move(lacking)});
    }
    if (h < held.size())
        throw std::invalid_argument("the directories hold " + configuration_words(held[h].first) +
                                    ", which is not one of the experiment's configurations");
    missing_ = replications_json(missing);
    if (missing.empty() || partial_) return;

    std::string text = "the merge lacks ";
    if (shard_count_ > 0) {
        std::vector<std::string> absent;
        for (int i = 1; i <= shard_count_; ++i) {
            const std::string name = shard_name{i, shard_count_}.text();
            if (std::find(shards_.begin(), shards_.end(), name) == shards_.end())
                absent.push_back(name);
        }
        if (!absent.empty()) {
            text += absent.size() == 1 ? "shard " : "shards ";
            for (std::size_t i = 0; i < absent.size(); ++i) text += (i ? ", " : "") + absent[i];
            text += ", that is ";
        }
    }
    text += "replications ";
    for (std::size_t i = 0; i < missing.size(); ++i)
        text += (i ? "; " : "") + index_ranges_text(missing[i].second) + " of " +
                configuration_words(missing[i].first);
    throw std::invalid_argument(text + "; --partial merges what there is");
}

std::optional<std::uint32_t> experiment_record::experiment_seed() const {
    const json* seed = experiment_.kind == json::type::object ? experiment_.find("seed") : nullptr;
    if (seed == nullptr || seed->kind != json::type::number || seed->number < 0 ||
        seed->number > 0xFFFFFFFF)
        return std::nullopt;
    return static_cast<std::uint32_t>(seed->number);
}

json experiment_record::compose() const {
    json out = root_;
    out.add("experiment", experiment_);
    // How summary.csv's and intervals.csv's intervals were made: a bootstrap's resamples and the
    // seed its streams are derived from (bootstrap_stream_seed) make them again to the digit.
    json intervals = json::object();
    intervals.add("method", json::of(interval_method_name(intervals_.method)));
    intervals.add("confidence_percent", json::of(std::int64_t{95}));
    intervals.add("resamples", intervals_.method == interval_method::bootstrap
                                   ? json::of(std::int64_t{intervals_.resamples})
                                   : json{});
    intervals.add("seed", json::of(std::int64_t{intervals_.seed}));
    intervals.add("stream", json::of("splitmix64(seed, pumps, hour, capacity, start, passrate, "
                                     "fnv1a64(figure))"));
    out.add("intervals", intervals);
    if (!is_merge_) out.add("jobs", json::of(std::int64_t{jobs_}));
    json shards = json::array();
    for (const auto& s : shards_) shards.items.push_back(json::of(s));
    out.add("shards", shards);
    if (is_merge_) {
        out.add("merged", merged_);
        out.add("partial", json::of(partial_));
    }
    out.add("replications", replications_);
    if (is_merge_) out.add("missing", missing_);
    out.add("started", json::of(started_));
    out.add("ended", ended_.empty() ? json{} : json::of(ended_));
    out.add("complete", json::of(complete_));
    return out;
}

void experiment_record::write(const std::string& dir) const {
    const fs::path path = fs::path(dir) / "experiment.json";
    const fs::path part = fs::path(dir) / ".experiment.json.part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << json_text(compose());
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

void experiment_record::finish(const std::string& dir) {
    ended_ = utc_now();
    complete_ = true;
    write(dir);
}

void remove_record_if_alone(const std::string& dir) {
    std::error_code ec;
    const fs::path path = fs::path(dir) / "experiment.json";
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path() != path) return;
    fs::remove(path, ec);
}

} // namespace experiments
