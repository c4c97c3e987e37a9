// Costs of the files the machine reads and writes besides report.dat: a stroked font read from
// the data directory and parsed, and a screenshot as F12 writes it, created under a name of its
// own, next to a picture written over an existing name as a script's `shot` writes it.
#include "platform/machine/graphics.h"
#include "platform/machine/png_writer.h"
#include "platform/machine/screen.h"
#include "platform/machine/text.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Each pass forgets the fonts, so that choosing the font reads its file again: opened
// regular-only, its size checked, read whole and parsed.
void BM_ReadStrokedFont(benchmark::State& state) {
    const int font = static_cast<int>(state.range(0));
    platform::reset_screen();
    for (auto _ : state) {
        platform::text::forget_fonts();
        settextstyle(font, HORIZ_DIR, 4);
    }
    textsettingstype t{};
    gettextsettings(&t);
    if (t.font != font) state.SkipWithError("stroked font file not found in the data directory");
    state.SetLabel(font == SMALL_FONT ? "futural.jhf" : "rowmant.jhf");
}
BENCHMARK(BM_ReadStrokedFont)->Arg(SMALL_FONT)->Arg(TRIPLEX_FONT);

// A directory of the benchmark's own, removed afterwards.
struct shot_dir {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("fuelsim-bench-shots-" + std::to_string(::getpid()));
    shot_dir() { std::filesystem::create_directories(path); }
    ~shot_dir() { std::filesystem::remove_all(path); }
    shot_dir(const shot_dir&) = delete;
    shot_dir& operator=(const shot_dir&) = delete;
};

// A screen of the station's kind: a few colours in large areas.
void station_like_screen() {
    platform::reset_screen();
    setfillstyle(SOLID_FILL, 3);
    bar(0, 0, 799, 599);
    setfillstyle(SOLID_FILL, 7);
    bar(100, 75, 540, 405);
    setcolor(0);
    outtextxy(120, 100, "Options");
}

// F12: the picture created anew under the first free name; the name is freed between passes.
void BM_ScreenshotUnderANewName(benchmark::State& state) {
    shot_dir dir;
    station_like_screen();
    const std::string stem = (dir.path / "fuelsim-20261225-120000").string();
    for (auto _ : state) {
        const platform::new_png shot = platform::write_new_png(stem, platform::screen());
        if (!shot.saved) {
            state.SkipWithError(("cannot write " + shot.name + ": " + shot.error).c_str());
            break;
        }
        state.PauseTiming();
        std::filesystem::remove(shot.name);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScreenshotUnderANewName)->Unit(benchmark::kMillisecond);

// A script's `shot FILE.png`: the same picture written over the same name every pass.
void BM_ScreenshotOverAnExistingName(benchmark::State& state) {
    shot_dir dir;
    station_like_screen();
    const std::string name = (dir.path / "shot.png").string();
    for (auto _ : state) {
        if (!platform::write_png(name, platform::screen())) {
            state.SkipWithError(("cannot write " + name).c_str());
            break;
        }
    }
}
BENCHMARK(BM_ScreenshotOverAnExistingName)->Unit(benchmark::kMillisecond);

} // namespace
