// The window's scaler alone, without a window: the screen's changed rows scaled to full screen
// (1920 x 1080, the picture 1440 x 1080 at 1.8x between whole factors, blended in pairs) and
// to scale 2 (1600 x 1200, exact). Arguments: the changed rows a frame (600: all, 60: about
// the rows a running station changes), and the window size (0: 1920 x 1080, 1: 1600 x 1200).
#include "platform/machine/palette_frame.h"
#include "platform/machine/screen.h"
#include "platform/window/window_scaler.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

void BM_ScaleRows(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const bool full_hd = state.range(1) == 0;
    const int w = full_hd ? 1920 : 1600, h = full_hd ? 1080 : 1200;
    std::vector<std::uint8_t> pixels(platform::screen_width * platform::screen_height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 800);
    std::array<std::uint8_t, 768> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
    std::array<std::uint32_t, 256> lut{};
    platform::build_lut(palette.data(), lut.data());
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    platform::scaler sc;
    sc.configure(platform::scale_mode::sharp, w, h);
    sc.render(pixels.data(), lut.data(), platform::row_band{0, 599}, out.data(), w * 4);
    int top = 0;
    for (auto _ : state) {
        sc.render(pixels.data(), lut.data(), platform::row_band{top, top + rows - 1}, out.data(),
                  w * 4);
        top = (top + 7) % (600 - rows + 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScaleRows)
    ->ArgNames({"rows", "size"})
    ->Args({600, 0})
    ->Args({60, 0})
    ->Args({600, 1})
    ->Args({60, 1})
    ->Unit(benchmark::kMicrosecond);

// What a running station changes between two frames: a vehicle a few pixels further along
// the lane (100 columns of rows 120 to 187, moving along frame by frame; `status:0`), and with
// it the pump's status below (columns 30 to 465 of rows 515 to 580), either as the one area
// that holds both (`status:1`) or as the two areas the screen keeps apart (`status:2`).
void BM_ScaleArea(benchmark::State& state) {
    const int status = static_cast<int>(state.range(0));
    const bool full_hd = state.range(1) == 0;
    const int w = full_hd ? 1920 : 1600, h = full_hd ? 1080 : 1200;
    std::vector<std::uint8_t> pixels(platform::screen_width * platform::screen_height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 800);
    std::array<std::uint8_t, 768> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
    std::array<std::uint32_t, 256> lut{};
    platform::build_lut(palette.data(), lut.data());
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    platform::scaler sc;
    sc.configure(platform::scale_mode::sharp, w, h);
    sc.render(pixels.data(), lut.data(), platform::row_band{0, 599}, out.data(), w * 4);
    const platform::screen_area pump_status{30, 515, 465, 580};
    int left = 0;
    for (auto _ : state) {
        const platform::screen_area vehicle{left, 120, left + 99, 187};
        if (status == 1) {
            sc.render(pixels.data(), lut.data(), platform::screen_area{30, 120, 699, 580},
                      out.data(), w * 4);
        } else {
            sc.render(pixels.data(), lut.data(), vehicle, out.data(), w * 4);
            if (status == 2) sc.render(pixels.data(), lut.data(), pump_status, out.data(), w * 4);
        }
        left = (left + 3) % 600;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScaleArea)
    ->ArgNames({"status", "size"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
