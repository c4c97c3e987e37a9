// What the browser's entry and page may see of the browser back end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class host;
host& browser_host();

// Mounts the page's lasting file store (IndexedDB) as the current directory and loads what
// an earlier visit left there (report.dat), before the program starts.
void open_file_store();

// ---- What the page shows beside the station --------------------------------------------------

// Passes of the simulation loop so far.
std::uint64_t page_passes();
// The seed the last run drew its numbers from: the page's seed field (?seed=N fills it) if it
// holds one, else $FUELSIM_SEED if set, else the calendar's.
unsigned page_seed();
// `watcher` is called at the program's service points, at most every quarter of a second of
// the page's time, while the station is not paused (nullptr: none).
void watch_the_run(void (*watcher)());
// Hands the page (Module.onFigures) a message of some kind with its text.
void tell_page(const char* kind, const std::string& text);

// `watcher` is called after each new picture the canvas shows (nullptr: none).
void watch_the_screen(void (*watcher)());
// A place a touch may be taken to: an area of the screen (corners inclusive) and the point
// clicked for it.
struct tap_target {
    int x1, y1, x2, y2;
    int x, y;
};
// The places a touch that lands within reach of one (and on none) is taken to.
void set_tap_targets(std::vector<tap_target> targets);

} // namespace platform
