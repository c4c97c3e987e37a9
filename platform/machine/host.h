// The one interface behind which every back end (the window, the headless machine, the browser)
// serves the machine. Only platform/ includes this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class host {
  public:
    virtual ~host() = default;
    // Called by initgraph and closegraph. The window stays open across a restart.
    virtual void graphics_on() = 0;
    virtual void graphics_off() = 0;
    // A service point: deliver input, present, rest while only waiting.
    virtual void service() = 0;
    // One simulation pass: deliver input, pace at the pass rate, present at the display rate.
    virtual void pass() = 0;
    // Ticks since local midnight (see pc::ticks).
    virtual std::uint32_t ticks() = 0;
    // Where that count stands, for a back end whose count moves only at its service points (the
    // headless machine's virtual clock), so that pc::ticks, read many times a pass, reads it
    // there without a call; null for a count that moves by itself (the live back ends').
    virtual const std::uint32_t* ticks_at_points() const { return nullptr; }
    // Seed for randomize().
    virtual unsigned calendar_seed() = 0;
    // Called once by pc::exit before the process ends.
    virtual void shutdown() = 0;
    // True when pc::exit should throw exit_called instead of ending the process (the test
    // machine, for in-process tests and scripted runs).
    virtual bool exit_throws() { return false; }
    // True when a saved file must reach the disk before it counts as saved (file_stream::sync):
    // the window's and the page's files, and a scripted run's. The headless machine of tests
    // and replications, whose files are temporary, says no unless asked.
    virtual bool sync_files() { return true; }
};

// Raised by pc::exit when the back end in force asks for it (host::exit_throws).
struct exit_called {
    int status;
};

// The back end in force (current_host): the one last installed; before any, the default back
// end of the executable (default_host, defined by the back end it is linked with: the window or
// the browser). current_ticks_at_points is its ticks_at_points, null before any is installed.
// Both are inline, since every pass asks for them several times.
void set_current_host(host* h); // nullptr: back to the default
host& default_host();
namespace installed_host {
extern host* in_force; // null before any is installed
extern const std::uint32_t* ticks_at;
} // namespace installed_host
inline host& current_host() {
    return installed_host::in_force != nullptr ? *installed_host::in_force : default_host();
}
inline const std::uint32_t* current_ticks_at_points() {
    return installed_host::ticks_at;
}

// The program's data directory: the settings' (FUELSIM_DATA) when they name one; otherwise the
// build tree's data directory next to the executable, else <prefix>/share/fuelsim of an
// installed tree.
const std::string& data_dir();

// Simulation passes per second of both back ends, as the settings give it (120 by default).
int pass_rate();

// The seed of every run in place of the calendar's, as the settings give it; none by default.
std::optional<unsigned> seed_setting();

} // namespace platform
