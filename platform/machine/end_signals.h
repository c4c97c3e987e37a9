// SIGTERM, SIGINT and SIGHUP end the window and scripted runs as the shell expects: with status
// 128 + the signal's number, never 0, and through pc::exit like every other way out, so that
// the report file is left with every record saved so far. The handler only notes the signal; a
// back end looks at the note at each service point.
#pragma once

namespace platform {

// Installs the handlers, with nothing noted yet. A signal ignored already (nohup, a shell's
// background job) stays so.
void note_end_signals();
// The signal noted so far, 0 while none.
int end_signal_noted();
// Ends the program through pc::exit with 128 + the signal's number once one has been noted.
void end_if_signalled();
// A descriptor that turns readable when a signal is noted (the read end of a pipe the handler
// writes to), so that a back end resting in poll() wakes at once; -1 before note_end_signals
// or where no pipe can be had.
int end_signal_fd();

} // namespace platform
