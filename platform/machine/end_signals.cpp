/*
 * Turns a signal into a note that ordinary code acts on later. The handler stores the signal's
 * number and writes a byte to a pipe, which wakes a loop polling the read end; end_if_signalled
 * then does the exit outside the handler. note_end_signals comes first, as it makes the pipe.
 */
#include "platform/machine/end_signals.h"

#include "platform/machine/exit_status.h"
#include "platform/machine/pc.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace platform {

namespace {

constexpr int end_signals[] = {SIGTERM, SIGINT, SIGHUP};
volatile std::sig_atomic_t noted = 0;

// The pipe the handler writes a byte to: its read end is end_signal_fd().
int wake_pipe[2] = {-1, -1};

extern "C" void note_end_signal(int sig) {
    // The first signal decides the status: SIGINT, then SIGTERM, still gives 130.
    if (noted == 0) noted = sig;
    if (wake_pipe[1] >= 0) {
        // write may change errno, which the interrupted code may be about to read.
        const int saved = errno;
        [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], "", 1);
        errno = saved;
    }
}

} // namespace

void note_end_signals() {
    noted = 0;
    if (wake_pipe[0] < 0 && ::pipe(wake_pipe) == 0) {
        // Without O_NONBLOCK a full pipe could hang the handler, and the draining loop would wait
        // once the pipe was empty.
        for (int fd : wake_pipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    } else if (wake_pipe[0] >= 0) {
        // What an earlier run's signal left is no signal of this one.
        char drained[64];
        while (::read(wake_pipe[0], drained, sizeof drained) > 0) {
        }
    }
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

int end_signal_fd() {
    return wake_pipe[0];
}

int end_signal_noted() {
    return noted;
}

void end_if_signalled() {
    if (int sig = noted; sig != 0) pc::exit(exit_status::ended_by(sig));
}

} // namespace platform
