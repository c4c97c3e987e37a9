// What the tests share: the headless machine started afresh in graphics mode with the mouse
// module as at power-on, helpers that play the queued input while the code under test is idle,
// a working directory of the test's own, and on top of these the station's fixture: a fresh
// directory with a picture file of known pixels, the station's state as a program starts with
// it, and the run clock started.
#pragma once

#include "experiments/station_state.h"
#include "kz_bitmp.h"
#include "kz_class.h"
#include "kz_main.h"
#include "kz_places.h"
#include "mouseh.h"
#include "platform/headless/screen256.h"
#include "platform/machine/graphics.h"
#include "platform/machine/pc.h"
#include "tests/support/report_file.h"
#include "tests/support/screen_access.h"
#include "tests/support/synthetic_bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fixture {

namespace fs = std::filesystem;

// Graphics entered again on the machine in force, as the station's start does.
using headless::enter_graphics;

// Seconds since midnight.
constexpr int hms(int h, int m, int s) {
    return h * 3600 + m * 60 + s;
}

// The mouse module keeps its state across tests in one process; a machine start is a fresh
// power-on, so the arrow counts as not drawn.
inline void start_machine(bool mouse = true) {
    headless::config cfg;
    cfg.mouse = mouse;
    headless::start_graphics(cfg);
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

// A click as a hand makes it, with a pause after it so that the program polls in between.
inline void click_at(int x, int y) {
    headless::click(x, y);
    headless::wait(0.05);
}

inline void click_at(const button_place& button) {
    click_at(button.x, button.y);
}

// A working directory of the test's own, so that report.dat and the pictures written there
// belong to this test alone.
class scratch_dir {
  public:
    scratch_dir() {
        std::string name = (fs::temp_directory_path() / "fuelsim-test-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) std::abort();
        path_ = name;
        old_ = fs::current_path();
        fs::current_path(path_);
    }
    ~scratch_dir() {
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
    fs::path old_;
};

// A picture of one colour index, with a grey ramp for a palette.
inline void write_picture(const std::string& name, std::uint8_t index) {
    write_file(name, make_bitmap([index](int, int) { return index; },
                                 [](int i) {
                                     auto c = static_cast<std::uint8_t>(i);
                                     return colour_entry{c, c, c, 0};
                                 }));
}

// Every test runs in a fresh directory of its own holding the synthetic kz_cars.bmp, with the
// station's state as a program starts with it.
class station : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(dir_ / "kz_cars.bmp", make_bitmap());
        reset_station();
    }
    void TearDown() override { release_report_for_run(); }

    static void reset_station() { reset_station_state(); }

    // A fresh machine in graphics mode with its clock at `clock_seconds`, and the run clock
    // started from it.
    void start_machine(int clock_seconds, unsigned seed = 1, int pass_rate = 120) {
        headless::config cfg;
        cfg.clock_seconds = clock_seconds;
        cfg.seed = seed;
        cfg.pass_rate = pass_rate;
        headless::start_graphics(cfg);
        start_run_clock();
    }

    // Preparation as the run sequence does it: sprites cut from the picture, screen cleared,
    // random numbers seeded, the run screen drawn.
    void prepare_run(const Options& option, unsigned seed) {
        vb.initveh();
        cleardevice();
        pc::srand(seed);
        draw_run_screen(option, pump_);
    }

    std::vector<std::uint8_t> report() const { return read_file(dir_ / "report.dat"); }

    scratch_dir scratch_;
    const fs::path& dir_ = scratch_.path();
    pump pump_;
    Report_generator report_gen_;
};

// The station on a machine whose clock starts at ten in the morning, as most tests take it.
class station_at_ten : public station {
  protected:
    void SetUp() override {
        station::SetUp();
        start_machine(hms(10, 0, 0));
    }
};

} // namespace fixture
