// A stroked font for the text benchmarks, read from the data directory; without its file the
// text would fall back to the 8 x 8 font, which is not what they measure.
#pragma once

#include "platform/machine/graphics.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

// The font chosen, or false (and the benchmark skipped with `missing`) without its file.
inline bool
use_stroked_font(benchmark::State& state, int font, int direction, int size,
                 const char* missing = "stroked font file not found in the data directory") {
    setenv("FUELSIM_DATA", FUELSIM_DATA_DIR, 0);
    settextstyle(font, direction, size);
    textsettingstype t{};
    gettextsettings(&t);
    if (t.font == font) return true;
    state.SkipWithError(missing);
    return false;
}
