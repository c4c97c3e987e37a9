#pragma once

namespace platform {

// Reads the command line (no arguments: the window; `--script FILE`: the headless test
// machine driven by the script; `--help`), sets up the back end, runs program_main and
// returns the exit status.
int boot(int argc, char** argv, void (*program_main)());

} // namespace platform
