/*
 * Picks one of three runs from the argument count and the first word, and turns its outcome into
 * the exit status that main returns. With no arguments the program runs on the current host, which
 * is shut down afterwards. A script run sets up the test machine first and reports through
 * exceptions, which are caught here. Nothing else starts the program: help and a wrong command
 * line only print the usage text.
 */
#include "platform/entry/command_line.h"

#include "platform/entry/exit_status.h"
#include "platform/machine/host.h"
#include "platform/machine/mouse_driver.h"
#include "platform/testmachine/test_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

// The defaults are typed out here and follow no constant: 10:00:00, seed 1, 120 passes and 60 s
// must be changed together with the values the code uses.
const char* const usage =
    "fuelsim: an animated simulation of a fuel station with one or two pumps.\n"
    "\n"
    "Usage:\n"
    "  fuelsim                 run in a window, driven by the mouse (F12 saves a screenshot,\n"
    "                          Alt+Enter toggles full screen)\n"
    "  fuelsim --script FILE   run headless on a virtual clock, driven by the script FILE\n"
    "  fuelsim --help          show this text\n"
    "\n"
    "A script has one command a line; lines starting with # and blank lines are skipped.\n"
    "Settings, before the first input command:\n"
    "  clock HH:MM:SS          time of day the virtual clock starts from (default 10:00:00)\n"
    "  seed N                  what the random generator is seeded with (default 1)\n"
    "  nomouse                 run as if no mouse driver were installed\n"
    "  passrate N              simulation passes per virtual second (default 120)\n"
    "Input:\n"
    "  move X Y                move the pointer to screen pixel (X, Y)\n"
    "  press left|right|middle, release left|right|middle\n"
    "  click X Y               move, press left, wait 0.05 s, release\n"
    "  key C                   one key: a character, or enter, escape, space, tab, backspace\n"
    "  wait S                  let S virtual seconds pass (decimals allowed)\n"
    "  waitpixel X Y C [S]     wait until pixel (X, Y) has colour index C, at most S seconds\n"
    "                          (default 60), else fail\n"
    "  shot FILE.png           save the screen as a PNG picture\n"
    "The run ends when the program ends, with its exit status; a failed command, or the program\n"
    "waiting for input after the last command (or running on for a virtual day), ends it with\n"
    "status 3.\n"
    "\n"
    "Environment:\n"
    "  FUELSIM_DATA            directory of the pictures and font files (default: data/ next to\n"
    "                          the executable, else ../share/fuelsim)\n"
    "  FUELSIM_PASS_RATE       simulation passes per second, 1 to 10000 (default 120)\n";

int run_script(const char* path, void (*program_main)()) {
    try {
        // Order matters: the general pass rate goes in first so that a passrate line in the script
        // can replace it, and start takes the config only once the script's settings are in it.
        testhost::config cfg;
        cfg.pass_rate = pass_rate();
        // Makes an exit deep inside the program arrive below as exit_called, so its status is
        // returned through boot.
        cfg.throw_on_exit = true;
        testhost::load_script(path, cfg);
        testhost::start(cfg);
        program_main();
        mouse_driver::remove_handler();
    } catch (const testhost::exit_called& e) {
        std::fflush(stdout);
        return e.status;
    } catch (const testhost::script_failure& e) {
        // Flushed first, so that the program's own output comes before the message when both
        // streams share a terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "fuelsim: %s\n", e.what());
        return exit_status::script_failed;
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int boot(int argc, char** argv, void (*program_main)()) {
    if (argc == 1) {
        program_main();
        mouse_driver::remove_handler();
        current_host().shutdown();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--script") == 0)
        return run_script(argv[2], program_main);
    // Also reached by a known option with the wrong count: `--script` without a file gives argc 2.
    std::fputs(usage, stderr);
    return exit_status::usage;
}

} // namespace platform
