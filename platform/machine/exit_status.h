// Every exit status of the program, each with one meaning.
#pragma once

namespace platform::exit_status {

constexpr int ok = 0;              // the program ended normally (an exit button, a close box)
constexpr int no_mouse = 1;        // no mouse driver installed
constexpr int missing_picture = 2; // a picture could not be read
constexpr int script_failed = 3;   // a scripted run failed (a command, or waiting for input)
constexpr int no_display = 4;      // no display to open the window on
constexpr int usage = 5;           // the command line could not be understood

// Ended by SIGTERM, SIGINT or SIGHUP: 128 + the signal's number, as a shell shows a process
// that a signal ended (143, 130, 129).
constexpr int ended_by(int signal) {
    return 128 + signal;
}

} // namespace platform::exit_status
