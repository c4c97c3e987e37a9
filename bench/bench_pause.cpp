// What a paused run costs, through the real window on a real display (run it under Xvfb or on
// a desktop: `xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_pause`). Without a
// display it skips with a message; it never falls back to SDL's offscreen driver. The CPU
// figure is the whole process's (every thread, getrusage(RUSAGE_SELF)).
#include "bench_window.h"
#include "platform/machine/pc.h"
#include "platform/window/window_backend.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using namespace bench_window;

void push_key(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    e.key.windowID = SDL_GetWindowID(platform::window_handle());
    SDL_PushEvent(&e);
}

// From SDL's timer thread, as the person at the keyboard would: Pause again, and a key that
// ends the run.
Uint32 resume_and_end(Uint32, void*) {
    push_key(SDLK_PAUSE);
    push_typed_key();
    return 0;
}

// The passes a second at a speed of ×1 to ×16 (F10 pressed 0 to 4 times), through the real
// window: 2 s of nothing but passes. The target is the pass rate (120) times the speed.
void BM_PassRateAtSpeed(benchmark::State& state) {
    if (!open_window(state)) return;
    const auto steps = static_cast<int>(state.range(0));
    // The pace keys act during a run, that is at a pass.
    for (int i = 0; i < steps; ++i) push_key(SDLK_F10);
    pc::kbhit();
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
    for (int i = 0; i < steps; ++i) push_key(SDLK_F10, KMOD_LSHIFT); // back to ×1
    pc::kbhit();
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
    work_in_temp_directory();
    double percent = 0;
    for (auto _ : state) {
        const run_cost run = run_station(10'000, resume_and_end, [] {
            for (int i = 0; i < 10; ++i) pc::service(); // the run screen shown
            push_key(SDLK_PAUSE);
        });
        percent = 100.0 * run.cpu / run.wall;
    }
    state.counters["cpu_percent"] = percent;
}
BENCHMARK(BM_PausedRunCpu)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
