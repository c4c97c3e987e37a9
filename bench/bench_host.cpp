// The window back end's costs: presenting one frame, and the CPU an idle dialog takes.
#include "platform/machine/host.h"
#include "platform/machine/pc.h"
#include "platform/machine/palette_frame.h"
#include "platform/machine/screen.h"
#include "platform/window/window_backend.h"

#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

void fill_screen_and_palette(std::vector<std::uint8_t>& pixels,
                             std::array<std::uint8_t, 768>& pal) {
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 800);
    for (std::size_t i = 0; i < pal.size(); ++i) pal[i] = static_cast<std::uint8_t>(i % 64);
}

// Colour indices through the palette into host pixels: the work of every presented frame.
void BM_PresentFrame(benchmark::State& state) {
    std::vector<std::uint8_t> pixels(platform::screen_width * platform::screen_height);
    std::array<std::uint8_t, 768> pal{};
    fill_screen_and_palette(pixels, pal);
    std::array<std::uint32_t, 256> lut{};
    platform::build_lut(pal.data(), lut.data());
    std::vector<std::uint32_t> out(pixels.size());
    for (auto _ : state) {
        platform::convert_frame(pixels.data(), lut.data(), out.data(), platform::screen_width * 4);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PresentFrame)->Unit(benchmark::kMicrosecond);

void use_a_display() {
    if (std::getenv("DISPLAY") == nullptr) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    platform::set_current_host(nullptr); // the window
}

// The whole present in the window: conversion, texture upload, scaling and the swap.
void BM_PresentFrameInWindow(benchmark::State& state) {
    use_a_display();
    platform::current_host().graphics_on();
    for (auto _ : state) {
        ++platform::screen().pixels[0];
        platform::present_now();
    }
}
BENCHMARK(BM_PresentFrameInWindow)->Unit(benchmark::kMicrosecond);

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A dialog that only waits: 10 s of nothing but service calls, measured with the process's
// own CPU time. Needs an X display (xvfb-run -a): SDL's offscreen driver cannot wait for
// events and polls instead.
void BM_IdleServiceCpu(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs an X display: run under xvfb-run -a");
        return;
    }
    use_a_display();
    platform::current_host().graphics_on();
    for (int i = 0; i < 5; ++i) pc::service(); // the first frame and the window's own events
    double percent = 0;
    std::uint64_t calls = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double cpu_start = cpu_seconds();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            pc::service();
            ++calls;
        }
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        percent = 100.0 * (cpu_seconds() - cpu_start) / wall;
    }
    state.counters["cpu_percent"] = percent;
    state.counters["service_calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_IdleServiceCpu)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
