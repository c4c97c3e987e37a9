// The text form of a scripted run (`fuelsim --script FILE`): one command a line. Settings of
// the run (clock, seed, nomouse, passrate) come before the first input command.
#include "platform/headless/headless_machine.h"

#include "platform/headless/script_queue.h"
#include "platform/machine/host_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

namespace headless {

namespace {

struct parse_error {
    std::string what;
};

// What a script may be: a regular file of at most max_script_bytes, lines of at most
// max_line_bytes, no NUL byte.
constexpr std::size_t max_script_bytes = 4 * 1024 * 1024;
constexpr std::size_t max_line_bytes = 4096;

// A word of the script as a message shows it.
std::string quoted(const std::string& word) {
    return platform::quoted_for_message(word);
}

// The points that `click NAME` and `move NAME` may name (name_places).
std::vector<named_point>& named_points() {
    static std::vector<named_point> points;
    return points;
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

long whole(const std::string& text, long lo, long hi, const char* what) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || v < lo || v > hi)
        throw parse_error{std::string(what) + " must be a whole number from " + std::to_string(lo) +
                          " to " + std::to_string(hi) + ", not " + quoted(text)};
    return v;
}

double seconds(const std::string& text) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0 ||
        v > 86400.0 * 366)
        throw parse_error{quoted(text) + " is not a number of seconds"};
    return v;
}

// A time of day HH:MM:SS, with up to six digits of a second after a point: its whole seconds
// since midnight and its microseconds.
std::pair<int, int> clock_of(const std::string& text) {
    int h = 0, m = 0, s = 0;
    char rest = 0;
    const std::size_t point = text.find('.');
    const std::string whole_part = text.substr(0, point);
    if (std::sscanf(whole_part.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &rest) != 3 || h < 0 ||
        h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        throw parse_error{"clock wants HH:MM:SS or HH:MM:SS.FFFFFF, not " + quoted(text)};
    int micro = 0;
    if (point != std::string::npos) {
        const std::string digits = text.substr(point + 1);
        if (digits.empty() || digits.size() > 6 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            throw parse_error{"clock wants at most six digits of a second after its point, not " +
                              quoted(text)};
        micro = std::stoi(digits + std::string(6 - digits.size(), '0'));
    }
    return {h * 3600 + m * 60 + s, micro};
}

button button_of(const std::string& text) {
    if (text == "left") return left;
    if (text == "right") return right;
    if (text == "middle") return middle;
    throw parse_error{"the button is left, right or middle, not " + quoted(text)};
}

int key_of(const std::string& text) {
    static const std::map<std::string, int> names = {
        {"enter", 13}, {"escape", 27}, {"space", ' '}, {"tab", 9}, {"backspace", 8}};
    if (auto it = names.find(text); it != names.end()) return it->second;
    if (text.size() == 1 && text[0] > ' ' && text[0] < 127) return text[0];
    throw parse_error{"key wants one character or enter, escape, space, tab, backspace, not " +
                      quoted(text)};
}

// The point of a named place (one word) or of a pair of coordinates (two words).
std::pair<int, int> point_of(const std::vector<std::string>& w) {
    if (w.size() == 3)
        return {static_cast<int>(whole(w[1], 0, 799, "x")),
                static_cast<int>(whole(w[2], 0, 599, "y"))};
    for (const named_point& p : named_points())
        if (p.name == w[1]) return {p.x, p.y};
    throw parse_error{w[0] + " wants X Y or the name of a place, not " + quoted(w[1])};
}

void want(const std::vector<std::string>& w, std::size_t lo, std::size_t hi) {
    std::size_t n = w.size() - 1;
    if (n < lo || n > hi)
        throw parse_error{
            w[0] + " takes " +
            (lo == hi ? std::to_string(lo) : std::to_string(lo) + " or " + std::to_string(hi)) +
            " argument" + (hi == 1 ? "" : "s")};
}

// Applies one line (queues nothing when only checking); returns true when it was an input
// command (not a setting).
bool apply(const std::vector<std::string>& w, config& cfg, bool input_seen, bool queue) {
    const std::string& c = w[0];
    bool setting = c == "clock" || c == "seed" || c == "nomouse" || c == "passrate";
    if (setting && input_seen)
        throw parse_error{c +
                          " is a setting of the run and must come before the first input command"};
    if (c == "clock") {
        want(w, 1, 1);
        std::tie(cfg.clock_seconds, cfg.clock_microseconds) = clock_of(w[1]);
    } else if (c == "seed") {
        want(w, 1, 1);
        cfg.seed = static_cast<unsigned>(whole(w[1], 0, 4294967295L, "the seed"));
    } else if (c == "nomouse") {
        want(w, 0, 0);
        cfg.mouse = false;
    } else if (c == "passrate") {
        want(w, 1, 1);
        cfg.pass_rate = static_cast<int>(whole(w[1], 1, 10000, "the pass rate"));
    } else if (c == "move" || c == "click") {
        want(w, 1, 2);
        auto [x, y] = point_of(w);
        if (queue) c == "move" ? move(x, y) : click(x, y);
    } else if (c == "press" || c == "release") {
        want(w, 1, 1);
        button b = button_of(w[1]);
        if (queue) c == "press" ? press(b) : release(b);
    } else if (c == "key") {
        want(w, 1, 1);
        int k = key_of(w[1]);
        if (queue) key(k);
    } else if (c == "wait") {
        want(w, 1, 1);
        double s = seconds(w[1]);
        if (queue) wait(s);
    } else if (c == "waitpixel") {
        want(w, 3, 4);
        int x = static_cast<int>(whole(w[1], 0, 799, "x"));
        int y = static_cast<int>(whole(w[2], 0, 599, "y"));
        int colour = static_cast<int>(whole(w[3], 0, 255, "the colour"));
        double s = w.size() == 5 ? seconds(w[4]) : 60;
        if (queue) wait_pixel(x, y, colour, s);
    } else if (c == "shot") {
        want(w, 1, 1);
        if (w[1].size() < 5 || w[1].substr(w[1].size() - 4) != ".png")
            throw parse_error{"shot wants a file name ending in .png"};
        if (queue) shot(w[1]);
    } else {
        throw parse_error{"unknown command " + quoted(c)};
    }
    return !setting;
}

// The script's text, read whole: only a regular file (a FIFO or a device is never waited on or
// read without end) of at most max_script_bytes.
std::string script_text(const std::string& path) {
    platform::file_problem problem;
    std::optional<std::string> text = platform::read_regular_file(path, max_script_bytes, problem);
    if (text) return *text;
    std::string why = problem.reason;
    if (problem.fault == platform::file_fault::not_regular)
        why = problem.what == "a directory" ? "it is a directory, not a file"
                                            : "it is not a regular file";
    if (problem.fault == platform::file_fault::too_big)
        why = "it is larger than " + std::to_string(max_script_bytes / (1024 * 1024)) + " MB";
    throw script_failure(path + ": cannot read the script: " + why);
}

// Checks the whole script (when queue is false) or queues it, so that a bad line queues
// nothing.
void read_script(const std::string& path, const std::string& text, config& cfg, bool queue) {
    bool input_seen = false;
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(at, eol - at);
        at = eol + 1;
        ++number;
        auto where = [&] { return path + ":" + std::to_string(number) + ": "; };
        if (line.size() > max_line_bytes)
            throw script_failure(where() + "the line is longer than " +
                                 std::to_string(max_line_bytes) + " characters");
        if (line.find('\0') != std::string::npos)
            throw script_failure(where() + "the line holds a NUL byte");
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto w = words_of(line);
        if (w.empty() || w[0][0] == '#') continue;
        try {
            input_seen = apply(w, cfg, input_seen, queue) || input_seen;
        } catch (const parse_error& e) {
            throw script_failure(where() + e.what);
        }
    }
}

} // namespace

void name_places(std::vector<named_point> points) {
    named_points() = std::move(points);
}

void load_script(const std::string& path, config& cfg) {
    std::string text = script_text(path);
    config checked = cfg;
    read_script(path, text, checked, false);
    queue_for_next_start(true);
    read_script(path, text, cfg, true);
    queue_for_next_start(false);
}

} // namespace headless
