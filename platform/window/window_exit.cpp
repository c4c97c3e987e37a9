/*
 * Tells the reason for a failed start on standard error, and ends the program through pc::exit
 * with a status for each case.
 */
#include "platform/window/window_exit.h"

#include "platform/machine/end_signals.h"
#include "platform/machine/exit_status.h"
#include "platform/machine/pc.h"

#include <SDL.h>
#include <cstdio>

namespace platform {

void window_failed(const char* what) {
    std::fprintf(stderr, "fuelsim: %s: %s\n", what, SDL_GetError());
    pc::exit(exit_status::no_display);
}

void no_display(const std::string& why) {
    std::fprintf(stderr,
                 "fuelsim: no display: %s; run it inside a desktop session, or use --script\n",
                 why.c_str());
    pc::exit(exit_status::no_display);
}

void window_closed() {
    pc::exit(exit_status::ok);
}

void catch_end_signals() {
    // Has to be set before SDL_Init, which would otherwise install SDL's own handlers for SIGINT
    // and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    note_end_signals();
}

} // namespace platform
