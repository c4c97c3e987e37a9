/*
 * Reads the program's environment variables through one table. An entry holds a variable's name
 * and help text, the kinds of run that read it, and a function that parses the value into
 * platform::settings. settings_from_environment() walks the table for one kind of run, while the
 * help's list is a copy of the entries' public part.
 */
#include "app/settings.h"

#include "platform/machine/host_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace app {

namespace {

// Run kinds as bits, for the table below.
constexpr unsigned bit(run_kind k) {
    // The kind's number is the bit's place: window is 1, script 2, experiment 4 and page 8, so
    // window | page is 9.
    return 1u << static_cast<unsigned>(k);
}
constexpr unsigned window = bit(run_kind::window), script = bit(run_kind::script),
                   experiment = bit(run_kind::experiment), page = bit(run_kind::page);

// One variable: who reads it, and how its value is put into the settings (false: it cannot be
// used, and `wanted` says what it should be, `used` what stands in for it).
struct variable_reader {
    environment_variable variable;
    unsigned read_by;
    bool (*read)(const char* value, platform::settings& s);
    const char* wanted;
    const char* used;
};

// VALUE as a number of digits alone, at most MOST.
bool whole_number(const char* value, unsigned long long most, unsigned long long& v) {
    // strtoull would skip leading spaces and accept a sign, turning "-1" into a huge number, so
    // the first character must be a digit.
    if (*value < '0' || *value > '9') return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoull(value, &end, 10);
    // The end test refuses trailing text such as "12x", and errno tells of a number too large for
    // the type.
    return *end == '\0' && errno == 0 && v <= most;
}

// The order matters to variables below, which copies the entries by index.
const variable_reader readers[] = {
    {{"FUELSIM_DATA", "the data directory"},
     window | script | experiment,
     [](const char* value, platform::settings& s) {
         s.data_dir = value;
         return true;
     },
     "",
     ""},
    {{"FUELSIM_PASS_RATE", "passes a second, 1 to 10000"},
     window | script | page,
     [](const char* value, platform::settings& s) {
         char* end = nullptr;
         errno = 0;
         const long v = std::strtol(value, &end, 10);
         // end == value means that no digits were read. errno catches overflow of long, and the
         // range refuses negative numbers, which strtol accepts.
         if (end == value || *end != '\0' || errno != 0 || v < 1 || v > 10000) return false;
         s.pass_rate = static_cast<int>(v);
         return true;
     },
     "a whole number from 1 to 10000",
     "120 passes a second"},
    {{"FUELSIM_SCALE", "sharp, nearest or integer"},
     window,
     [](const char* value, platform::settings& s) {
         using platform::scale_mode;
         for (auto [name, mode] : {std::pair{"sharp", scale_mode::sharp},
                                   {"nearest", scale_mode::nearest},
                                   {"integer", scale_mode::integer}})
             if (std::strcmp(value, name) == 0) {
                 s.scale = mode;
                 return true;
             }
         return false;
     },
     "sharp, nearest or integer",
     "sharp"},
    {{"FUELSIM_SEED", "a number that seeds every run, to watch one again"},
     window | page,
     [](const char* value, platform::settings& s) {
         unsigned long long v = 0;
         if (!whole_number(value, 0xFFFF'FFFFULL, v)) return false;
         s.seed = static_cast<unsigned>(v);
         return true;
     },
     "a whole number from 0 to 4294967295",
     "the calendar's seed"},
    {{"FUELSIM_BATCH_TIMES", nullptr},
     experiment,
     [](const char*, platform::settings& s) {
         // The value is not looked at: being set and not empty turns the switch on, even with "0".
         s.batch_times = true;
         return true;
     },
     "",
     ""},
};

// A new entry in readers must be added here too; the static_assert stops the build when the counts
// differ.
const environment_variable variables[] = {readers[0].variable, readers[1].variable,
                                          readers[2].variable, readers[3].variable,
                                          readers[4].variable};
static_assert(std::size(variables) == std::size(readers));

// std::getenv returns a plain char*, so its address does not fit the type of LOOKUP; this wrapper
// does.
const char* from_environment(const char* name) {
    return std::getenv(name);
}

} // namespace

std::string shown_value(std::string_view value) {
    return platform::quoted_for_message(value, '\'');
}

std::span<const environment_variable> environment_variables() {
    return variables;
}

platform::settings settings_from_environment(run_kind kind, const char* (*lookup)(const char*)) {
    if (lookup == nullptr) lookup = from_environment;
    platform::settings s;
    for (const variable_reader& r : readers) {
        // Skipped before the lookup, so a bad value draws no message from a run that would not use
        // it.
        if ((r.read_by & bit(kind)) == 0) continue;
        const char* value = lookup(r.variable.name);
        if (value == nullptr || *value == '\0') continue;
        // A reader that returns false has not touched the settings, so the default stays in force.
        // The entry's `used` text names that default and must be kept in step with it.
        if (!r.read(value, s))
            std::fprintf(stderr, "fuelsim: %s=%s is not %s; using %s\n", r.variable.name,
                         platform::quoted_for_message(value).c_str(), r.wanted, r.used);
    }
    return s;
}

} // namespace app
