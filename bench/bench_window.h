// What the benchmarks through the real window share: the window opened on the real display,
// the process's CPU time, and a running station from its run screen to the key that ends it.
#pragma once

#include "experiments/station_state.h"
#include "kz_bitmp.h"
#include "kz_class.h"
#include "kz_main.h"
#include "platform/headless/screen256.h"
#include "platform/machine/graphics.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard_buffer.h"
#include "platform/machine/pc.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace bench_window {

using steady = std::chrono::steady_clock;

inline double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The window on the real display, or false (and the benchmark skipped) without one.
inline bool open_window(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run -a -s \"-screen 0 1920x1080x24\"");
        return false;
    }
    unsetenv("SDL_VIDEODRIVER");
    platform::set_current_host(nullptr); // the window
    platform::current_host().graphics_on();
    for (int i = 0; i < 10; ++i) pc::service(); // the first frame and the window's own events
    return true;
}

// A typed key, as the person at the keyboard would type it: any key ends a run.
inline void push_typed_key() {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.text[0] = 'q';
    SDL_PushEvent(&e);
}

// A temporary directory of the benchmarks' own made the working directory: report.dat goes
// there; the pictures come from the data directory.
inline void work_in_temp_directory() {
    static const std::filesystem::path dir = [] {
        std::string tmpl = std::filesystem::temp_directory_path() / "fuelsim-bench-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        return std::filesystem::path(tmpl);
    }();
    std::filesystem::current_path(dir);
}

// The wall and CPU time of a run, in seconds.
struct run_cost {
    double wall, cpu;
};

// A running station with an 800-litre tank and the default options (one pump, peak hour) in
// the window: its run screen drawn, then ready() called, then the run itself, which `end` ends
// from SDL's timer thread after end_ms.
template <class Ready>
run_cost run_station(Uint32 end_ms, SDL_TimerCallback end, Ready&& ready) {
    headless::enter_graphics();
    reset_station_state();
    Options option;
    Options::tank_capacity = 800;
    pump t;
    Report_generator report_gen;
    pc::randomize();
    vb.initveh();
    cleardevice();
    draw_run_screen(option, t);
    ready();
    auto start = steady::now();
    double cpu = process_cpu_seconds();
    SDL_TimerID timer = SDL_AddTimer(end_ms, end, nullptr);
    simulation_run(option, report_gen);
    SDL_RemoveTimer(timer);
    const run_cost cost{std::chrono::duration<double>(steady::now() - start).count(),
                        process_cpu_seconds() - cpu};
    repfile.close();
    platform::clear_keys();
    return cost;
}

} // namespace bench_window
