// The program's settings from its environment: each FUELSIM_* variable read once, here, before
// a back end starts, and handed to the back ends (platform::use_settings).
#pragma once

#include "platform/machine/settings.h"

#include <span>
#include <string>
#include <string_view>

namespace app {

// What is about to run: each reads the variables of what it starts, so that a value nothing
// would use is not told of.
enum class run_kind {
    window,     // the program in its window
    script,     // the program on the headless machine, driven by a script
    experiment, // batch, summarize, export
    page,       // the program in the browser
};

// One variable of the program's environment.
struct environment_variable {
    const char* name;
    // What it sets, in a few words, for the program's help; null: a developer's switch that the
    // help and the manual page leave out.
    const char* meaning;
};
std::span<const environment_variable> environment_variables();

// The settings the environment gives (LOOKUP reads a variable: null when unset) for KIND, the
// others at their defaults. An empty value counts as unset; one that cannot be used is told in
// one line on standard error, naming the variable, its value and what is used in its place.
platform::settings settings_from_environment(run_kind kind,
                                             const char* (*lookup)(const char*) = nullptr);

// A word the user gave on the command line as its messages show it: in single quotes, as
// platform::quoted_for_message spells a value out.
std::string shown_value(std::string_view value);

} // namespace app
