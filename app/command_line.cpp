#include "app/command_line.h"

#include "kz_places.h"
#include "platform/headless/headless_machine.h"
#include "platform/machine/exit_status.h"
#include "platform/machine/host.h"
#include "platform/machine/mouse_driver.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>
#include <vector>

namespace platform {

namespace {

const char* const usage =
    "Usage: fuelsim [--script FILE]\n"
    "       fuelsim --batch [OPTION...]   run experiments headless, keep their results\n"
    "       fuelsim --summarize DIR...    sum up the results of earlier --batch runs\n"
    "       fuelsim --export [FILE]       print the records of report.dat as CSV\n"
    "\n"
    "An animated simulation of a fuel station with one or two pumps. With no options\n"
    "it runs in a window, driven by the mouse: F12 saves a screenshot, Alt+Enter\n"
    "toggles full screen.\n"
    "\n"
    "Options:\n"
    "  --script FILE   run headless on a virtual clock, driven by the script FILE\n"
    "  -h, --help      show this text and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "A script has one command a line; blank lines and lines starting with # are\n"
    "skipped. Settings, before any input: clock HH:MM:SS, seed N, nomouse,\n"
    "passrate N. Input, played in order: move X Y, click X Y, press|release\n"
    "left|right|middle, key C, wait S, waitpixel X Y C [S], shot FILE.png.\n"
    "\n"
    "Environment: FUELSIM_DATA (the data directory), FUELSIM_PASS_RATE (passes a\n"
    "second, 1 to 10000), FUELSIM_SCALE (sharp, nearest or integer) and\n"
    "SDL_VIDEODRIVER.\n"
    "\n"
    "Exit status: 0 normal end, 1 no mouse, 2 missing picture, 3 failed script,\n"
    "4 no display, 5 usage error.\n"
    "\n"
    "The manual page fuelsim(6) tells more, with the options of the experiments.\n";

const char* const version_text = "fuelsim " FUELSIM_VERSION "\n";

// The one line a command line that cannot be understood gets, and its status.
int usage_error(const std::string& what) {
    std::fprintf(stderr, "fuelsim: %s (try 'fuelsim --help')\n", what.c_str());
    return exit_status::usage;
}

int run_script(const char* path, void (*program_main)()) {
    try {
        headless::config cfg;
        cfg.pass_rate = pass_rate();
        cfg.throw_on_exit = true;
        std::vector<headless::named_point> names;
        for (const button_place* p : places::all) names.push_back({p->name, p->x, p->y});
        headless::name_places(std::move(names));
        headless::load_script(path, cfg);
        headless::start(cfg);
        program_main();
        mouse_driver::remove_handler();
    } catch (const headless::exit_called& e) {
        std::fflush(stdout);
        return e.status;
    } catch (const headless::script_failure& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "fuelsim: %s\n", e.what());
        return exit_status::script_failed;
    }
    std::fflush(stdout);
    return 0;
}

enum : int { opt_version = 256, opt_script };
const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, opt_version},
    {"script", required_argument, nullptr, opt_script},
    {nullptr, 0, nullptr, 0},
};

// "--name" of the long option with the value val.
std::string long_name(int val) {
    for (const option* o = long_options; o->name != nullptr; ++o)
        if (o->val == val) return std::string("--") + o->name;
    return "--";
}

} // namespace

int boot(int argc, char** argv, void (*program_main)()) {
    // getopt_long keeps its place in globals: start afresh, report nothing itself ("+": stop
    // at the first argument that is not an option, so that none is moved).
    optind = 0;
    opterr = 0;
    const char* script = nullptr;
    for (;;) {
        const int previous = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, argv, "+:h", long_options, nullptr);
        if (c == -1) break;
        // The argument getopt_long stopped at (it may have taken a second one for a value).
        const std::string arg = previous < argc ? argv[previous] : "";
        switch (c) {
        case 'h': std::fputs(usage, stdout); return exit_status::ok;
        case opt_version: std::fputs(version_text, stdout); return exit_status::ok;
        case opt_script: script = optarg; break;
        case ':': return usage_error("option '" + long_name(optopt) + "' needs an argument");
        default:
            // optopt is the option's value when its argument was wrong, the unknown letter of a
            // short option, or 0 for an unknown long option.
            if (optopt != 0 && arg.rfind("--", 0) == 0)
                return usage_error("option '" + long_name(optopt) + "' takes no argument");
            if (optopt != 0)
                return usage_error(std::string("unknown option '-") + static_cast<char>(optopt) +
                                   "'");
            return usage_error("unknown option '" + arg + "'");
        }
    }
    if (optind < argc)
        return usage_error(std::string("unexpected argument '") + argv[optind] + "'");
    if (script != nullptr) return run_script(script, program_main);
    program_main();
    mouse_driver::remove_handler();
    current_host().shutdown();
    return exit_status::ok;
}

} // namespace platform
