// The headless machine: no window, a virtual clock, scripted input, direct access to the
// screen. Tests and `fuelsim --script` drive the station through it.
//
// Time only moves at service points: every pc::service() and pc::kbhit() call advances the
// virtual clock by one pass period (1 / pass_rate seconds). Scripted steps run in order at
// service points as their time comes.
#pragma once

#include "platform/machine/host.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace headless {

struct config {
    int clock_seconds = 10 * 3600; // time of day the virtual clock starts from
    int clock_microseconds = 0;    // and how far into that second, 0 to 999999
    unsigned seed = 1;             // what randomize() seeds with
    bool mouse = true;             // false: no mouse driver installed
    int pass_rate = 120;           // service points per virtual second
    // pc::exit throws exit_called instead of ending the process (for in-process tests).
    bool throw_on_exit = true;
    // Saved files reach the disk (fdatasync), as the window's do: a scripted run's report.dat.
    // Tests and replications, whose files are temporary, go without.
    bool sync_files = false;
    // SIGTERM, SIGINT and SIGHUP end the program at the next service point with status
    // 128 + the signal's number, through pc::exit (platform/machine/end_signals.h).
    bool end_on_signals = false;
};

// Raised by pc::exit on the headless machine when config::throw_on_exit is set.
using exit_called = platform::exit_called;

// Raised at a service point when a scripted step fails (a waitpixel that times out) or when
// the program waits for input (pc::service, pc::getch) after the last scripted step.
struct script_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Makes the headless machine the machine: clears the screen, the script and the input state, and
// starts the virtual clock.
void start(const config& cfg = {});
bool active();

// ---- Scripted steps, queued in order --------------------------------------------------------
enum button { left = 1, right = 2, middle = 4 };
void move(int x, int y);
void press(button b);
void release(button b);
void click(int x, int y); // move, press left, wait 0.05 s, release
void key(int c);
void wait(double seconds);
void wait_pixel(int x, int y, int color, double max_seconds = 60);
void shot(const std::string& png_path);
void call(std::function<void()> fn); // run a test's own code at that point of the script
bool script_done();

// Reads a script file in the text format of `fuelsim --script`: applies its settings (clock,
// seed, nomouse, passrate) to the config and queues its steps for the next start(cfg). Throws
// script_failure with the file and line number on a malformed line; nothing is queued then.
void load_script(const std::string& path, config& cfg);

// A point a script may name instead of typing its coordinates: `click options.start`.
struct named_point {
    std::string name;
    int x, y;
};
// The names scripts read from now on, in place of any given before. The machine knows no
// station: the program hands it the station's button places before it loads a script.
void name_places(std::vector<named_point> points);

// ---- Direct access ---------------------------------------------------------------------------
// The script's waitpixel and shot steps read and write the screen through these, and the
// replications count passes; the virtual clock is the machine's own. Tests read the rest of the
// screen through tests/support/screen_access.h.
std::uint8_t pixel(int x, int y);
void save_png(const std::string& path); // the screen through the palette in force
double now();                           // virtual seconds since midnight
std::uint64_t service_count();          // service points so far

} // namespace headless
