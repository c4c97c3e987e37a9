// The window back end's costs, through the real window on a real display (run them under
// Xvfb or on a desktop: `xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_host`).
// Each skips with a message when there is no display; none falls back to SDL's offscreen
// driver. CPU figures are the whole process's (every thread, getrusage(RUSAGE_SELF)), so the
// threads of a GL stack count too.
#include "bench_window.h"
#include "kz_gui.h"
#include "kz_places.h"
#include "mouseh.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/palette_frame.h"
#include "platform/machine/pc.h"
#include "platform/machine/screen.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_geometry.h"

#include <SDL_syswm.h>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace bench_window;

void fill_screen_and_palette(std::vector<std::uint8_t>& pixels,
                             std::array<std::uint8_t, 768>& pal) {
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 800);
    for (std::size_t i = 0; i < pal.size(); ++i) pal[i] = static_cast<std::uint8_t>(i % 64);
}

// Colour indices of the whole screen through the palette into host pixels (no window).
void BM_ConvertFrame(benchmark::State& state) {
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
BENCHMARK(BM_ConvertFrame)->Unit(benchmark::kMicrosecond);

// Leaving full screen gives the window back the size it had before, as a window manager would
// (under Xvfb there is none, and the window would keep the desktop's size).
void set_full_screen(bool full) {
    static int windowed_w = 0, windowed_h = 0;
    SDL_Window* window = platform::window_handle();
    const bool was_full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (full && !was_full) SDL_GetWindowSize(window, &windowed_w, &windowed_h);
    SDL_SetWindowFullscreen(window, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!full && was_full && windowed_w > 0) SDL_SetWindowSize(window, windowed_w, windowed_h);
    auto until = steady::now() + std::chrono::milliseconds(500);
    while (steady::now() < until) pc::service();
}

void window_counters(benchmark::State& state) {
    int w = 0, h = 0;
    SDL_GetWindowSize(platform::window_handle(), &w, &h);
    state.counters["window_w"] = w;
    state.counters["window_h"] = h;
    state.counters["framebuffer"] = platform::presents_through_framebuffer() ? 1 : 0;
}

// One presented frame through the real window, by the program's own path: the changed rows
// marked, then passes (pc::kbhit, as the running station makes them) until the window has
// presented them, converting, scaling and uploading only the changed band. Arguments: the
// changed rows a frame (600: all, 60: about what a running station changes), full screen (1)
// or scale 1 (0). The Time column is paced by the display rate; cpu_us_per_frame, the
// process's CPU time per frame (every thread), is the cost.
void BM_PresentFrameInWindow(benchmark::State& state) {
    if (!open_window(state)) return;
    set_full_screen(state.range(1) != 0);
    const int rows = static_cast<int>(state.range(0));
    std::uint64_t frames = platform::frames_presented();
    double cpu = process_cpu_seconds();
    int top = 0;
    for (auto _ : state) {
        auto& s = platform::screen();
        for (int y = top; y < top + rows; ++y) ++s.pixels[static_cast<std::size_t>(y) * 800 + 5];
        platform::mark_changed(top, top + rows - 1);
        top = (top + 7) % (600 - rows + 1);
        const std::uint64_t before = platform::frames_presented();
        while (platform::frames_presented() == before) pc::kbhit();
    }
    double frames_shown = static_cast<double>(platform::frames_presented() - frames);
    state.counters["cpu_us_per_frame"] = 1e6 * (process_cpu_seconds() - cpu) / frames_shown;
    window_counters(state);
    set_full_screen(false);
}

// Where a screen point is shown in the window: inside the picture, which keeps the screen's
// shape with black bars around it (a window left at the desktop's size when full screen ends,
// with no window manager to restore it, shows the picture so).
SDL_Point window_point(int x, int y) {
    int w = 0, h = 0;
    SDL_GetWindowSize(platform::window_handle(), &w, &h);
    const platform::rect pic = platform::picture_rect(platform::scale_setting(), w, h);
    return {pic.x + (2 * x + 1) * pic.w / (2 * platform::screen_width),
            pic.y + (2 * y + 1) * pic.h / (2 * platform::screen_height)};
}

// The window's X11 id for xdotool, or "" (and the benchmark skipped) without xdotool or X11.
std::string x11_window(benchmark::State& state) {
    if (std::system("command -v xdotool >/dev/null") != 0) {
        state.SkipWithError("needs xdotool");
        return "";
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(platform::window_handle(), &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        state.SkipWithError("needs an X11 window");
        return "";
    }
    return std::to_string(static_cast<unsigned long>(info.info.x11.window));
}

// The window with the program's graphics and its mouse module as the program starts them, and
// its X11 id for xdotool; or "" (and the benchmark skipped) without a display, xdotool or X11.
std::string window_with_mouse(benchmark::State& state) {
    if (!open_window(state)) return "";
    const std::string window = x11_window(state);
    if (window.empty()) return "";
    headless::enter_graphics();
    _showMouseStatus = 0;
    inMouseHandler = 0;
    inDrawCursor = 0;
    InitMouse();
    return window;
}

// A dialog that only waits: the report menu, drawn by the program and asking its buttons in
// turn between service points, for 10 s until a real click on its close button (xdotool)
// ends it. The process's CPU time as a share of one core.
void BM_IdleDialogCpu(benchmark::State& state) {
    const std::string window = window_with_mouse(state);
    if (window.empty()) return;
    double percent = 0;
    for (auto _ : state) {
        Report_generator reports;
        const SDL_Point close = window_point(places::menu_close.x, places::menu_close.y);
        // A real click on the close button in 10 s, from a process of its own.
        const std::string click = "(sleep 10; xdotool mousemove --window " + window + " " +
                                  std::to_string(close.x) + " " + std::to_string(close.y) +
                                  " click 1) >/dev/null 2>&1 &";
        auto start = steady::now();
        double cpu_start = process_cpu_seconds();
        if (std::system(click.c_str()) != 0) {
            state.SkipWithError("cannot start xdotool");
            break;
        }
        reports.Display_menu();
        double wall = std::chrono::duration<double>(steady::now() - start).count();
        percent = 100.0 * (process_cpu_seconds() - cpu_start) / wall;
    }
    state.counters["cpu_percent"] = percent;
    window_counters(state);
}
BENCHMARK(BM_IdleDialogCpu)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

// A key typed into the window after the given time, from SDL's timer thread, as the person at
// the keyboard would: it ends the run.
Uint32 press_a_key(Uint32, void*) {
    push_typed_key();
    return 0;
}

// A running station with an 800-litre tank and the default options (one pump, peak hour),
// 20 s of it in the real window, at scale 1 (0) or in full screen (1): the program's whole
// CPU time as a share of one core, and per presented frame.
void BM_RunningStationCpu(benchmark::State& state) {
    if (!open_window(state)) return;
    work_in_temp_directory();
    set_full_screen(state.range(0) != 0);
    double percent = 0, per_frame = 0, fps = 0;
    for (auto _ : state) {
        std::uint64_t frames = 0;
        const run_cost run =
            run_station(20'000, press_a_key, [&] { frames = platform::frames_presented(); });
        auto shown = static_cast<double>(platform::frames_presented() - frames);
        percent = 100.0 * run.cpu / run.wall;
        per_frame = 1e3 * run.cpu / shown;
        fps = shown / run.wall;
    }
    state.counters["cpu_percent"] = percent;
    state.counters["cpu_ms_per_frame"] = per_frame;
    state.counters["frames_per_s"] = fps;
    window_counters(state);
    set_full_screen(false);
}

// From a button's release, taken from the window's events, to the end of the present that
// shows the button raised again: a real push button of the program (cmdbutton::mouseclick,
// which draws itself pressed, waits for the release and draws itself raised), clicked by real
// X events (xdotool) on the window. The Time column is that latency, each iteration's own.
void BM_ClickToPresentLatency(benchmark::State& state) {
    const std::string window = window_with_mouse(state);
    if (window.empty()) return;
    HideMouse();
    cmdbutton button;
    button.show(350, 290, 450, 310, "Ok");
    ShowMouse();
    const SDL_Point centre = window_point(400, 300);
    std::string move = "xdotool mousemove --window " + window + " " + std::to_string(centre.x) +
                       " " + std::to_string(centre.y);
    if (std::system(move.c_str()) != 0) state.SkipWithError("xdotool failed");
    double worst = 0, sum = 0;
    int n = 0;
    for (auto _ : state) {
        if (std::system("xdotool click 1") != 0) {
            state.SkipWithError("xdotool failed");
            break;
        }
        auto until = steady::now() + std::chrono::seconds(5);
        while (button.mouseclick() == 0 && steady::now() < until) pc::service();
        // The button is drawn raised; wait for the frame that shows it.
        const auto drawn = steady::now();
        while (platform::last_frame_shown() < drawn && steady::now() < until) pc::service();
        double ms = std::chrono::duration<double, std::milli>(platform::last_frame_shown() -
                                                              platform::last_button_taken())
                        .count();
        state.SetIterationTime(ms / 1000);
        worst = std::max(worst, ms);
        sum += ms;
        ++n;
        // Let the display rate's window pass, as between two real clicks.
        auto rest = steady::now() + std::chrono::milliseconds(20 + 3 * (n % 7));
        while (steady::now() < rest) pc::service();
    }
    state.counters["latency_ms_mean"] = n > 0 ? sum / n : 0;
    state.counters["latency_ms_worst"] = worst;
    window_counters(state);
}
BENCHMARK(BM_ClickToPresentLatency)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// The benchmarks that go full screen run after those that click: under Xvfb with no window
// manager, the clicks of xdotool miss what they aim at in a window that has been full screen.
BENCHMARK(BM_RunningStationCpu)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_PresentFrameInWindow)
    ->ArgsProduct({{600, 60}, {0, 1}})
    ->Iterations(120)
    ->Repetitions(3)
    ->Unit(benchmark::kMicrosecond);

} // namespace
