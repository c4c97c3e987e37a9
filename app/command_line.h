#pragma once

namespace platform {

// Reads the command line (no arguments: the window; `--script FILE`: the headless test
// machine driven by the script; `-h`/`--help`; `--version`), sets up the back end, runs
// program_main and returns the exit status. A command line that cannot be understood gets one
// line on standard error and exit_status::usage.
int boot(int argc, char** argv, void (*program_main)());

} // namespace platform
