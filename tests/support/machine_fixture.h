// What the station's tests share: a fresh test machine in graphics mode with the mouse
// started, helpers that play the queued input while the code under test is idle, and a
// way to tell which text a screen shows at a place.
#pragma once

#include "mouseh.h"
#include "platform/headless/headless_machine.h"
#include "platform/machine/graphics.h"
#include "platform/machine/pc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

inline int detect_screen256() {
    return 3;
}

inline void enter_graphics() {
    int gd = DETECT;
    int gm = 0;
    installuserdriver("Screen256", detect_screen256);
    initgraph(&gd, &gm, "c:\\gfx");
}

// The mouse module keeps its state across tests in one process; a machine start is a fresh
// power-on, so the arrow counts as not drawn.
inline void start_machine(bool mouse = true) {
    headless::config cfg;
    cfg.mouse = mouse;
    headless::start(cfg);
    enter_graphics();
    _showMouseStatus = 0;
    inMouseHandler = 0;
    inDrawCursor = 0;
}

inline void start_with_mouse() {
    start_machine();
    InitMouse();
}

// Plays every queued step while nothing else runs.
inline void play() {
    while (!headless::script_done()) pc::service();
}

inline std::vector<std::uint8_t> region(int x1, int y1, int x2, int y2) {
    std::vector<std::uint8_t> px;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++) px.push_back(headless::pixel(x, y));
    return px;
}

inline int count_colour(int x1, int y1, int x2, int y2, int colour) {
    int n = 0;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++) n += headless::pixel(x, y) == colour ? 1 : 0;
    return n;
}

// Whether the pixels of `colour` in the 8 x 8 cells from (x, y) on are exactly those of
// `text` drawn there in the 8 x 8 font, left and top justified. The screen and the drawing
// state are left as they were. `cells` widens the compared area past the text, so that a
// longer text there does not pass.
inline bool shows_text(int x, int y, const std::string& text, int colour, int cells = 0) {
    int w = 8 * static_cast<int>(cells > static_cast<int>(text.size()) ? cells : text.size());
    auto before = region(x, y, x + w - 1, y + 7);
    int old_colour = getcolor();
    fillsettingstype fill;
    getfillsettings(&fill);
    textsettingstype ts;
    gettextsettings(&ts);

    int background = colour == 0 ? 1 : 0;
    setfillstyle(SOLID_FILL, background);
    bar(x, y, x + w - 1, y + 7);
    setcolor(colour);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    outtextxy(x, y, text.c_str());
    auto expected = region(x, y, x + w - 1, y + 7);

    bool same = true;
    for (std::size_t i = 0; i < before.size(); i++) {
        if ((before[i] == colour) != (expected[i] == colour)) same = false;
    }
    std::size_t i = 0;
    for (int yy = y; yy <= y + 7; yy++)
        for (int xx = x; xx < x + w; xx++) putpixel(xx, yy, before[i++]);
    setcolor(old_colour);
    setfillstyle(fill.pattern, fill.color);
    settextstyle(ts.font, ts.direction, ts.charsize);
    settextjustify(ts.horiz, ts.vert);
    return same;
}

} // namespace fixture

namespace fixture {

// Runs `check` once the program has taken up the steps queued so far, with the arrow out of
// the way while it looks at the screen.
template <class F>
void then_check(F check) {
    headless::wait(0.1);
    headless::call([check] {
        bool shown = _showMouseStatus == 1;
        HideMouse();
        check();
        if (shown) ShowMouse();
    });
}

inline void click_at(int x, int y) {
    headless::click(x, y);
    headless::wait(0.05);
}

} // namespace fixture

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fixture {

// A working directory of the test's own, so that report.dat and the pictures written there
// belong to this test alone.
class scratch_dir {
  public:
    scratch_dir() {
        char name[] = "/tmp/fuelsim-test-XXXXXX";
        path_ = mkdtemp(name);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~scratch_dir() {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

  private:
    std::filesystem::path path_;
    std::filesystem::path old_;
};

// A 640 x 480, 256-colour picture of one colour index, with a grey ramp for a palette.
inline void write_picture(const std::string& name, std::uint8_t index) {
    std::vector<std::uint8_t> file(54 + 1024 + 640 * 480, 0);
    file[0] = 'B';
    file[1] = 'M';
    for (int i = 0; i < 256; i++) {
        for (int c = 0; c < 3; c++) file[54 + 4 * i + c] = static_cast<std::uint8_t>(i);
    }
    std::fill(file.begin() + 1078, file.end(), index);
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
}

struct report_record {
    int vehtype, fuel, wait;
};

inline void write_report(const std::vector<report_record>& records, int extra_bytes = 0) {
    std::ofstream out("report.dat", std::ios::binary | std::ios::trunc);
    auto word = [&](int v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>((v >> 8) & 0xFF));
    };
    for (const report_record& r : records) {
        word(r.vehtype);
        word(r.fuel);
        word(r.wait);
    }
    for (int i = 0; i < extra_bytes; i++) out.put(1);
}

} // namespace fixture
