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

// A screen of every colour index and a palette, and the scaler configured for a window of
// 1920 x 1080 (size 0) or 1600 x 1200 (size 1), which it has drawn once whole.
struct scaled_screen {
    explicit scaled_screen(bool full_hd)
        : w(full_hd ? 1920 : 1600), h(full_hd ? 1080 : 1200),
          pixels(platform::screen_width * platform::screen_height),
          out(static_cast<std::size_t>(w) * h) {
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 800);
        std::array<std::uint8_t, 768> palette{};
        for (std::size_t i = 0; i < palette.size(); ++i)
            palette[i] = static_cast<std::uint8_t>(i % 64);
        platform::build_lut(palette.data(), lut.data());
        sc.configure(platform::scale_mode::sharp, w, h);
        render(platform::row_band{0, 599});
    }
    template <class Changed>
    void render(Changed changed) {
        sc.render(pixels.data(), lut.data(), changed, out.data(), w * 4);
    }
    int w, h;
    std::vector<std::uint8_t> pixels;
    std::array<std::uint32_t, 256> lut{};
    std::vector<std::uint32_t> out;
    platform::scaler sc;
};

void BM_ScaleRows(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    scaled_screen screen(state.range(1) == 0);
    int top = 0;
    for (auto _ : state) {
        screen.render(platform::row_band{top, top + rows - 1});
        top = (top + 7) % (600 - rows + 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScaleRows)
    ->ArgNames({"rows", "size"})
    ->ArgsProduct({{600, 60}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// What a running station changes between two frames: a vehicle a few pixels further along
// the lane (100 columns of rows 120 to 187, moving along frame by frame; `status:0`), and with
// it the pump's status below (columns 30 to 465 of rows 515 to 580), either as the one area
// that holds both (`status:1`) or as the two areas the screen keeps apart (`status:2`).
void BM_ScaleArea(benchmark::State& state) {
    const int status = static_cast<int>(state.range(0));
    scaled_screen screen(state.range(1) == 0);
    const platform::screen_area pump_status{30, 515, 465, 580};
    int left = 0;
    for (auto _ : state) {
        const platform::screen_area vehicle{left, 120, left + 99, 187};
        if (status == 1) {
            screen.render(platform::screen_area{30, 120, 699, 580});
        } else {
            screen.render(vehicle);
            if (status == 2) screen.render(pump_status);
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
