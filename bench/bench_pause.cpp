// What a paused run costs, through the real window on a real display (run it under Xvfb or on
// a desktop: `xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_pause`). Without a
// display it skips with a message; it never falls back to SDL's offscreen driver. The CPU
// figure is the whole process's (every thread, getrusage(RUSAGE_SELF)).
#include "experiments/station_state.h"
#include "kz_bitmp.h"
#include "kz_class.h"
#include "kz_main.h"
#include "platform/headless/screen256.h"
#include "platform/machine/graphics.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard_buffer.h"
#include "platform/machine/pc.h"
#include "platform/window/window_backend.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using steady = std::chrono::steady_clock;

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void push_key(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.windowID = SDL_GetWindowID(platform::window_handle());
    SDL_PushEvent(&e);
}

void push_shift_f10() {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_F10;
    e.key.keysym.mod = KMOD_LSHIFT;
    e.key.windowID = SDL_GetWindowID(platform::window_handle());
    SDL_PushEvent(&e);
}

// The window on the real display, or false (and the benchmark skipped) without one.
bool open_window(benchmark::State& state) {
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

// From SDL's timer thread, as the person at the keyboard would: Pause again, and a key that
// ends the run.
Uint32 resume_and_end(Uint32, void*) {
    push_key(SDLK_PAUSE);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.text[0] = 'q';
    SDL_PushEvent(&e);
    return 0;
}

// The passes a second at a speed of ×1 to ×16 (F10 pressed 0 to 4 times), through the real
// window: 2 s of nothing but passes. The target is the pass rate (120) times the speed.
void BM_PassRateAtSpeed(benchmark::State& state) {
    if (!open_window(state)) return;
    const auto steps = static_cast<int>(state.range(0));
    for (int i = 0; i < steps; ++i) push_key(SDLK_F10);
    pc::service();
    double rate = 0;
    for (auto _ : state) {
        long passes = 0;
        auto start = steady::now();
        while (steady::now() - start < std::chrono::seconds(2)) {
            pc::kbhit();
            ++passes;
        }
        rate = static_cast<double>(passes) /
               std::chrono::duration<double>(steady::now() - start).count();
    }
    for (int i = 0; i < steps; ++i) push_shift_f10(); // back to ×1
    pc::service();
    state.counters["passes_per_s"] = rate;
    state.counters["target"] = 120 << steps;
}
BENCHMARK(BM_PassRateAtSpeed)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kSecond);

// A running station (800-litre tank, one pump, peak hour) paused by the Pause key at its first
// pass and held for 10 s: the program's whole CPU time as a share of one core, the run's start
// and its one pass after the pause included.
void BM_PausedRunCpu(benchmark::State& state) {
    if (!open_window(state)) return;
    std::string tmpl = std::filesystem::temp_directory_path() / "fuelsim-bench-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::filesystem::current_path(tmpl); // report.dat goes there
    double percent = 0;
    for (auto _ : state) {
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
        for (int i = 0; i < 10; ++i) pc::service(); // the run screen shown
        push_key(SDLK_PAUSE);
        auto start = steady::now();
        double cpu = process_cpu_seconds();
        SDL_TimerID timer = SDL_AddTimer(10'000, resume_and_end, nullptr);
        simulation_run(option, report_gen);
        SDL_RemoveTimer(timer);
        double wall = std::chrono::duration<double>(steady::now() - start).count();
        percent = 100.0 * (process_cpu_seconds() - cpu) / wall;
        repfile.close();
        platform::clear_keys();
    }
    state.counters["cpu_percent"] = percent;
}
BENCHMARK(BM_PausedRunCpu)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
