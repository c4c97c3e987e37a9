// The signals that stop a batch or a merge: each is only noted when it comes, and the command
// looks at the note where it can stop without losing anything, keeps the runs written whole,
// says where it stopped, and ends as the signal would have ended it.
#pragma once

#include <string>
#include <vector>

namespace experiments {

// Every signal whose default action ends a program (a terminal's SIGHUP, SIGINT and SIGQUIT,
// SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, the timers', the CPU limit's, the real-time
// ones, ...), but SIGKILL and SIGSTOP, which cannot be caught, SIGXFSZ, which the commands
// ignore so that a write over `ulimit -f` fails as on a full disk, and the signals of a fault of
// the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS).
const std::vector<int>& stop_signal_numbers();

// The handlers, for as long as the object lives: each of stop_signal_numbers() noted (the
// first to come is kept), but one that is ignored already (nohup's SIGHUP) stays ignored. A
// SIGPIPE that the process's own write to a pipe with no reader raises is no signal sent: that
// write fails with EPIPE, and is told as a write that failed. Within another's life, it keeps
// what that one noted.
class stop_signals_noted {
  public:
    stop_signals_noted();
    ~stop_signals_noted();
    stop_signals_noted(const stop_signals_noted&) = delete;
    stop_signals_noted& operator=(const stop_signals_noted&) = delete;

  private:
    struct saved;
    saved* saved_;
};

// The signal noted since the handlers were set; 0 while none has come.
int stop_signal_noted();

// What a worker process does with the signals its parent notes: SIGTERM, which its parent
// sends it and which its parent's end sends it (PR_SET_PDEATHSIG), is noted; the others are
// ignored, so that a signal to the whole process group (Ctrl-C, Ctrl-\, a terminal's hangup, a
// kill of the group) ends the batch through its parent alone.
void note_only_sigterm();

// A signal's name as a message gives it: "SIGTERM", "SIGRTMIN+3", or "signal 99".
std::string signal_name(int sig);

// Ends the program as SIG ends one when nothing handles it, so that a shell running it sees it
// ended by SIG (and a shell's loop stops on Ctrl-C): the default action restored and the signal
// raised. For a signal whose default also dumps a core (SIGQUIT, SIGXCPU), the status is
// 128 + its number instead, returned: nothing is left to look at in a core by then.
int end_as_signalled(int sig);

} // namespace experiments
