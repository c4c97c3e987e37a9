#include "platform/headless/screen256.h"

#include "platform/machine/graphics.h"

namespace headless {

namespace {

// The machine has one mode; the detect routine answers it as the station's own does.
int detect_screen256() {
    return MODE_800x600x256;
}

} // namespace

void enter_graphics() {
    int gd = DETECT;
    int gm = 0;
    installuserdriver("Screen256", detect_screen256);
    initgraph(&gd, &gm, "c:\\gfx");
}

void start_graphics(const config& cfg) {
    start(cfg);
    enter_graphics();
}

} // namespace headless
