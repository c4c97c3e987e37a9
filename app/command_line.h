#pragma once

namespace app {

// Reads the command line (no arguments: the window; `--script FILE`: the headless test
// machine driven by the script; `-h`/`--help`; `--version`; a subcommand, `batch`,
// `summarize` or `export`, also called `--batch`, `--summarize` and `--export`), sets up the
// back end, runs program_main or the experiment and returns the exit status. A command line that
// cannot be understood gets one line on standard error and exit_status::usage.
int boot(int argc, char** argv, void (*program_main)());

} // namespace app
