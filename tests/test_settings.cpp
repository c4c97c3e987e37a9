// The program's settings as the entry reads them from the environment: each variable read once,
// by the runs that use it, and a value that cannot be used told in one line with what stands
// in for it.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using app::run_kind;
using platform::scale_mode;

// What lookup() answers from. read() empties and refills it on each call, so no case sees a
// variable of the case before or of the real environment.
std::map<std::string, std::string> environment;

const char* lookup(const char* name) {
    const auto it = environment.find(name);
    // Null stands for an unset variable, a pointer to an empty string for one set to nothing; the
    // cases try both. The pointer is into the map, so it holds only until the next read() clears
    // it.
    return it == environment.end() ? nullptr : it->second.c_str();
}

// What a run of KIND takes from an environment of one variable (null: unset), and what it
// says on standard error.
struct taken {
    platform::settings settings;
    std::string told;
};
taken read(run_kind kind, const char* name, const char* value) {
    environment.clear();
    // A null value adds no entry, so lookup() reports the variable as unset; "" does add one.
    if (value != nullptr) environment.emplace(name, std::string(value));
    // The capture has to begin before the settings are read and end after it, or the message would
    // be missed. The text is fetched on every call, since gtest allows only one capture of
    // standard error at a time.
    testing::internal::CaptureStderr();
    taken t{app::settings_from_environment(kind, lookup), ""};
    t.told = testing::internal::GetCapturedStderr();
    return t;
}

TEST(Settings, EachUnusableSettingIsToldWithWhatIsUsedInstead) {
    struct setting {
        const char* variable;
        const char* value; // null: unset
        // One int column serves three types, so the loop below can compare each variable the same
        // way.
        int used;          // the pass rate, the scale_mode, or the seed (-1: none)
        std::string told;
    };
    // The common end of each message; a case puts the program's name, the variable and the quoted
    // value in front of it.
    const std::string rate_line = " is not a whole number from 1 to 10000; using 120 passes a "
                                  "second\n";
    const std::string scale_line = " is not sharp, nearest or integer; using sharp\n";
    const std::string seed_line = " is not a whole number from 0 to 4294967295; using the "
                                  "calendar's seed\n";
    const int sharp = static_cast<int>(scale_mode::sharp);
    // Some values test more than the range. 18446744073709551676 is 2^64 + 60, so a 64-bit parse
    // that wrapped would take it as a good rate of 60. The value with a control character, a quote
    // and a backslash must come out as \x01\x22\x5C, keeping the message on one line. The one of
    // 45 digits is shown as its first 40, with the dots after the closing quote.
    const setting cases[] = {
        {"FUELSIM_PASS_RATE", nullptr, 120, ""},
        {"FUELSIM_PASS_RATE", "", 120, ""},
        {"FUELSIM_PASS_RATE", "1", 1, ""},
        {"FUELSIM_PASS_RATE", "10000", 10000, ""},
        {"FUELSIM_PASS_RATE", "abc", 120, "fuelsim: FUELSIM_PASS_RATE=\"abc\"" + rate_line},
        {"FUELSIM_PASS_RATE", "0", 120, "fuelsim: FUELSIM_PASS_RATE=\"0\"" + rate_line},
        {"FUELSIM_PASS_RATE", "1e99", 120, "fuelsim: FUELSIM_PASS_RATE=\"1e99\"" + rate_line},
        {"FUELSIM_PASS_RATE", "10001", 120, "fuelsim: FUELSIM_PASS_RATE=\"10001\"" + rate_line},
        {"FUELSIM_PASS_RATE", "-5", 120, "fuelsim: FUELSIM_PASS_RATE=\"-5\"" + rate_line},
        {"FUELSIM_PASS_RATE", "60 ", 120, "fuelsim: FUELSIM_PASS_RATE=\"60 \"" + rate_line},
        {"FUELSIM_PASS_RATE", "18446744073709551676", 120,
         "fuelsim: FUELSIM_PASS_RATE=\"18446744073709551676\"" + rate_line},
        {"FUELSIM_PASS_RATE", "6\x01\"\\", 120,
         "fuelsim: FUELSIM_PASS_RATE=\"6\\x01\\x22\\x5C\"" + rate_line},
        {"FUELSIM_PASS_RATE", "123456789012345678901234567890123456789012345", 120,
         "fuelsim: FUELSIM_PASS_RATE=\"1234567890123456789012345678901234567890\"..." + rate_line},
        {"FUELSIM_SCALE", nullptr, sharp, ""},
        {"FUELSIM_SCALE", "", sharp, ""},
        {"FUELSIM_SCALE", "sharp", sharp, ""},
        {"FUELSIM_SCALE", "nearest", static_cast<int>(scale_mode::nearest), ""},
        {"FUELSIM_SCALE", "integer", static_cast<int>(scale_mode::integer), ""},
        {"FUELSIM_SCALE", "weird", sharp, "fuelsim: FUELSIM_SCALE=\"weird\"" + scale_line},
        {"FUELSIM_SCALE", "Nearest", sharp, "fuelsim: FUELSIM_SCALE=\"Nearest\"" + scale_line},
        {"FUELSIM_SEED", nullptr, -1, ""},
        {"FUELSIM_SEED", "0", 0, ""},
        {"FUELSIM_SEED", "4294967295", -2, ""}, // -2: the largest seed
        {"FUELSIM_SEED", "4294967296", -1, "fuelsim: FUELSIM_SEED=\"4294967296\"" + seed_line},
        {"FUELSIM_SEED", "-7", -1, "fuelsim: FUELSIM_SEED=\"-7\"" + seed_line},
        {"FUELSIM_SEED", " 7", -1, "fuelsim: FUELSIM_SEED=\" 7\"" + seed_line},
    };
    for (const auto& c : cases) {
        const auto [s, told] = read(run_kind::window, c.variable, c.value);
        const std::string variable = c.variable;
        // The largest seed needs its own mark: 4294967295 cast to a 32-bit int gives -1, which
        // already means no seed.
        const int used = variable == "FUELSIM_SCALE" ? static_cast<int>(s.scale)
                         : variable == "FUELSIM_SEED"
                             ? (!s.seed                  ? -1
                                : *s.seed == 4294967295u ? -2
                                                         : static_cast<int>(*s.seed))
                             : s.pass_rate;
        const std::string shown = variable + "=" + (c.value != nullptr ? c.value : "(unset)");
        // The whole text is compared, so a usable, empty or unset value must also leave standard
        // error empty.
        EXPECT_EQ(told, c.told) << shown;
        EXPECT_EQ(used, c.used) << shown;
    }
}

// Each run reads what it uses: a value nothing of it would use is neither taken nor told of.
TEST(Settings, EachRunReadsTheVariablesOfWhatItStarts) {
    struct reading {
        run_kind kind;
        const char* variable;
        const char* value;
        bool taken;
    };
    const reading cases[] = {
        {run_kind::window, "FUELSIM_DATA", "/d", true},
        {run_kind::script, "FUELSIM_DATA", "/d", true},
        {run_kind::experiment, "FUELSIM_DATA", "/d", true},
        {run_kind::page, "FUELSIM_DATA", "/d", false}, // the page's data is preloaded
        {run_kind::window, "FUELSIM_PASS_RATE", "7", true},
        {run_kind::script, "FUELSIM_PASS_RATE", "7", true},
        {run_kind::page, "FUELSIM_PASS_RATE", "7", true},
        {run_kind::experiment, "FUELSIM_PASS_RATE", "7", false}, // a batch has --passrate
        {run_kind::window, "FUELSIM_SCALE", "integer", true},
        {run_kind::script, "FUELSIM_SCALE", "integer", false},
        {run_kind::page, "FUELSIM_SCALE", "integer", false},
        {run_kind::window, "FUELSIM_SEED", "7", true},
        {run_kind::page, "FUELSIM_SEED", "7", true},
        {run_kind::script, "FUELSIM_SEED", "7", false}, // a script has its own seed
        {run_kind::experiment, "FUELSIM_BATCH_TIMES", "1", true},
        {run_kind::window, "FUELSIM_BATCH_TIMES", "1", false},
    };
    // A value counts as taken when it changes a setting, so each value in the table must differ
    // from its default: a pass rate of 120 would look unread.
    const platform::settings defaults;
    for (const auto& c : cases) {
        const std::string shown =
            std::string(c.variable) + " for run kind " + std::to_string(static_cast<int>(c.kind));
        const auto [s, told] = read(c.kind, c.variable, c.value);
        // All five settings are compared whatever the variable, so a run that should ignore it
        // must leave every one at its default.
        const bool taken = s.data_dir != defaults.data_dir || s.pass_rate != defaults.pass_rate ||
                           s.scale != defaults.scale || s.seed != defaults.seed ||
                           s.batch_times != defaults.batch_times;
        EXPECT_EQ(taken, c.taken) << shown;
        EXPECT_EQ(told, "") << shown;
        // An unusable value is told only where it would be used.
        const std::string unusable = read(c.kind, c.variable, "\x01").told;
        // These two give no message even for that value, so silence is expected of them in every
        // run.
        const bool can_be_unusable = std::string(c.variable) != "FUELSIM_DATA" &&
                                     std::string(c.variable) != "FUELSIM_BATCH_TIMES";
        // Both ways are checked: FUELSIM_SCALE must bring a message in a window run, and none in a
        // script run, which does not use it.
        EXPECT_EQ(!unusable.empty(), c.taken && can_be_unusable) << shown << ": " << unusable;
    }
}

} // namespace
