// Every way out of the window back end. All go through pc::exit, so that the window is shut
// down in order and the program ends with one of the statuses of exit_status.h.
#pragma once

#include <string>

namespace platform {

// SDL could not do what: says so with SDL's reason and ends with status no_display.
[[noreturn]] void window_failed(const char* what);
// There is no desktop to open the window on: says why and ends with status no_display.
[[noreturn]] void no_display(const std::string& why);
// The window was closed (its close button, the window manager, or destroyed from outside):
// the program ends as after its own "Exit" buttons.
[[noreturn]] void window_closed();

} // namespace platform
