/*
 * A handler stores the signal's number, and the program ends later, when ordinary code calls
 * end_if_signalled.
 */
#include "platform/machine/end_signals.h"

#include "platform/machine/exit_status.h"
#include "platform/machine/pc.h"

#include <csignal>
#include <iterator>

namespace platform {

namespace {

constexpr int end_signals[] = {SIGTERM, SIGINT, SIGHUP};
volatile std::sig_atomic_t noted = 0;

extern "C" void note_end_signal(int sig) {
    // The first signal counts: SIGTERM, then SIGINT, still ends with 143.
    if (noted == 0) noted = sig;
}

} // namespace

void note_end_signals() {
    // Cleared first, so that a signal arriving during the loop is kept.
    noted = 0;
    for (int sig : end_signals) {
        struct sigaction old {};
        ::sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = note_end_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(sig, &action, nullptr);
    }
}

int end_signal_noted() {
    return noted;
}

void end_if_signalled() {
    if (int sig = noted; sig != 0) pc::exit(exit_status::ended_by(sig));
}

} // namespace platform
