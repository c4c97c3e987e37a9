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
// SIGTERM, SIGINT and SIGHUP, noted from the start of SDL on (end_signals.h), instead of SDL's
// own handlers, which would make them a close of the window and status 0.
// At each service point, end_if_signalled ends the program with 128 + the signal's number.
void catch_end_signals();

} // namespace platform
