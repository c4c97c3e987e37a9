// What the interface costs: a cursor move at event time, and drawing the options dialog's
// widgets and a report window.
#include "kz_gui.h"
#include "mouseh.h"
#include "platform/headless/screen256.h"
#include "platform/machine/graphics.h"

#include <benchmark/benchmark.h>

namespace {

void start() {
    headless::start_graphics();
    _showMouseStatus = 0;
    InitMouse();
}

// One movement event: the arrow erased at its old place and drawn at the new one.
void BM_CursorMove(benchmark::State& state) {
    start();
    std::uint16_t x = 100;
    for (auto _ : state) {
        x = static_cast<std::uint16_t>(x == 100 ? 400 : 100);
        _x = x;
        DrawCursor(1);
    }
}
BENCHMARK(BM_CursorMove);

// A window over the whole screen with its background flood, and six push buttons.
void BM_WindowAndButtons(benchmark::State& state) {
    start();
    HideMouse();
    windows w;
    cmdbutton b[6];
    for (auto _ : state) {
        w.show(100, 75, 540, 405, "Options");
        for (int i = 0; i < 6; i++) b[i].show(170 + 50 * i, 370, 210 + 50 * i, 390, "Start");
    }
}
BENCHMARK(BM_WindowAndButtons);

} // namespace
