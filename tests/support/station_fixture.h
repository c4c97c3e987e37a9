// What the station's tests share: a temporary working directory with a picture file of known
// pixels in place of the real artwork, the test machine in graphics mode, and a run driver.
#pragma once

#include "kz_bitmp.h"
#include "kz_class.h"
#include "kz_main.h"
#include "platform/headless/headless_machine.h"
#include "platform/machine/graphics.h"
#include "platform/machine/notices.h"
#include "platform/machine/pc.h"
#include "tests/support/station_state.h"
#include "tests/support/synthetic_bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace station_test {

namespace fs = std::filesystem;

inline int detect_screen256() {
    return MODE_800x600x256;
}

inline void enter_graphics() {
    int gd = DETECT;
    int gm = 0;
    installuserdriver("Screen256", detect_screen256);
    initgraph(&gd, &gm, "c:\\gfx");
}

// Seconds since midnight.
constexpr int hms(int h, int m, int s) {
    return h * 3600 + m * 60 + s;
}

// Every test runs in a fresh directory of its own holding the synthetic kz_cars.bmp, on a
// freshly started test machine in graphics mode.
class station : public ::testing::Test {
  protected:
    void SetUp() override {
        old_dir_ = fs::current_path();
        std::string name = "fuelsim-test-XXXXXX";
        std::string tmpl = (fs::temp_directory_path() / name).string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::current_path(dir_);
        write_file(dir_ / "kz_cars.bmp", make_bitmap());
        reset_station();
    }
    void TearDown() override {
        repfile.close();
        fs::current_path(old_dir_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    static void reset_station() { reset_station_state(); }

    void start_machine(int clock_seconds, unsigned seed = 1, int pass_rate = 120) {
        headless::config cfg;
        cfg.clock_seconds = clock_seconds;
        cfg.seed = seed;
        cfg.pass_rate = pass_rate;
        headless::start(cfg);
        enter_graphics();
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

    fs::path dir_;
    fs::path old_dir_;
    pump pump_;
    Report_generator report_gen_;
};

struct record_bytes {
    std::int16_t vehtype, fuel, waiting;
    bool operator==(const record_bytes&) const = default;
};

inline std::vector<record_bytes> records_of(const std::vector<std::uint8_t>& bytes, int count) {
    std::vector<record_bytes> out;
    for (int i = 0; i < count && std::size_t(6 * i + 6) <= bytes.size(); ++i) {
        auto w = [&](int at) {
            return static_cast<std::int16_t>(bytes[6 * i + at] | (bytes[6 * i + at + 1] << 8));
        };
        out.push_back({w(0), w(2), w(4)});
    }
    return out;
}

inline std::ostream& operator<<(std::ostream& os, const record_bytes& r) {
    return os << "{" << r.vehtype << ", " << r.fuel << ", " << r.waiting << "}";
}

} // namespace station_test
