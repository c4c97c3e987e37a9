// The whole program on the headless machine: set-up, a run, the notice, the reports and every
// way out, with the mouse handler gone once the program has ended.
#include "kz_main.h"
#include "platform/machine/notices.h"
#include "platform/machine/screen.h"
#include "tests/support/fixture.h"
#include "tests/support/report_faults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>

namespace {

using fixture::click_at;
using fixture::then_check;

std::optional<int> run_program() {
    try {
        kz_main();
    } catch (const headless::exit_called& e) {
        return e.status;
    }
    return std::nullopt;
}

// After the end no event may reach the handler: the pointer stays where it was.
void expect_handler_gone() {
    std::uint16_t x = _x;
    headless::move(x == 400 ? 300 : 400, 300);
    headless::wait(0.1);
    while (!headless::script_done()) pc::service();
    EXPECT_EQ(_x, x);
}

class Program : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture::write_picture("kz_welcm.bmp", 20);
        fixture::write_picture("kz_help.bmp", 21);
        fixture::write_picture("kz_cars.bmp", 22);
        fixture::start_machine();
    }
    fixture::scratch_dir dir;
};

// Every way out before a run, clicked from the welcome screen on: the program ends with
// status 0 (the executable's own checks see that status from outside), out of graphics mode and
// with its mouse handler gone, which only a test inside the process can see.
struct exit_case {
    const char* name;
    std::vector<const button_place*> clicks;
};

void PrintTo(const exit_case& c, std::ostream* os) {
    *os << c.name;
}

class WayOut : public Program, public ::testing::WithParamInterface<exit_case> {};

TEST_P(WayOut, EndsWithStatusZeroOutOfGraphicsWithTheHandlerGone) {
    for (const button_place* b : GetParam().clicks) click_at(*b);
    EXPECT_EQ(run_program(), 0);
    EXPECT_FALSE(platform::screen().graphics_on);
    expect_handler_gone();
}

INSTANTIATE_TEST_SUITE_P(
    BeforeARun, WayOut,
    ::testing::Values(exit_case{"WelcomeExit", {&places::welcome_exit}},
                      exit_case{"OptionsExit", {&places::welcome_next, &places::options_exit}},
                      exit_case{"OptionsCloseBox",
                                {&places::welcome_next, &places::options_close}}),
    [](const ::testing::TestParamInfo<exit_case>& info) { return info.param.name; });

TEST_F(Program, TankEmptyRunWithHelpVisitsNoticeAndReports) {
    const int served_before = total_veh;
    click_at(places::welcome_next);
    click_at(places::options_double); // two pumps
    click_at(places::options_moderate);
    click_at(places::options_more); // 150 litres
    for (int visit = 0; visit < 2; visit++) {
        click_at(places::options_help);
        headless::wait_pixel(360, 505, 7, 5);
        then_check([] { EXPECT_EQ(headless::pixel(300, 300), 21) << "the help picture"; });
        click_at(places::help_return);
        then_check([] {
            EXPECT_TRUE(fixture::shows_text(378, 170, "150", 0, 3));
            EXPECT_EQ(headless::pixel(248, 175), 0);
            EXPECT_EQ(headless::pixel(248, 330), 0);
        });
    }
    click_at(places::options_start);
    headless::wait_pixel(100, 305, 222, 10);  // pump 2's lane
    headless::wait_pixel(300, 285, 14, 1200); // the notice's triangle
    then_check([] {
        EXPECT_EQ(Options::tank_capacity, 0);
        EXPECT_TRUE(fixture::shows_text(350, 275, "Tank is empty", 8));
        EXPECT_TRUE(fixture::shows_text(255, 230, "Information", 15));
        const auto& fresh = platform::default_palette();
        for (int i = 0; i < 768; i++) ASSERT_EQ(fixture::palette()[i], fresh[i]) << i;
    });
    headless::wait(1);
    then_check([] { EXPECT_EQ(headless::pixel(300, 285), 14) << "waits for Ok"; });
    click_at(places::notice_ok);
    headless::wait_pixel(271, 181, 7, 5); // the menu
    click_at(places::menu_summary);
    then_check([] {
        char line[40];
        std::snprintf(line, sizeof line, "Total Vehicles: %d", total_veh);
        EXPECT_TRUE(fixture::shows_text(260, 190, line, 0, 33));
        EXPECT_TRUE(fixture::shows_text(260, 220, "Total fuel consumed: 150 litre(s)", 0, 33));
    });
    click_at(places::summary_close);
    click_at(places::menu_close);
    EXPECT_EQ(run_program(), std::nullopt);

    auto records = fixture::read_report();
    ASSERT_EQ(static_cast<int>(records.size()), total_veh - served_before);
    int litres = 0;
    for (const auto& r : records) {
        EXPECT_GE(r.kind, 0);
        EXPECT_LE(r.kind, 2);
        litres += r.litres;
    }
    EXPECT_EQ(litres, 150);
    EXPECT_FALSE(platform::screen().graphics_on);
    expect_handler_gone();
}

TEST_F(Program, KeyEndsARunWithFuelLeftStraightToTheMenu) {
    const int served_before = total_veh; // the station's counter is never reset
    click_at(places::welcome_next);
    click_at(places::options_offpeak);
    for (int i = 0; i < 14; i++) click_at(places::options_more);
    click_at(places::options_start);
    headless::wait(40);
    headless::key('q');
    headless::wait_pixel(271, 181, 7, 5); // the menu, no notice before it
    then_check([] {
        EXPECT_GT(Options::tank_capacity, 0);
        const auto& fresh = platform::default_palette();
        for (int i = 0; i < 768; i++) ASSERT_EQ(fixture::palette()[i], fresh[i]) << i;
    });
    click_at(places::menu_close);
    EXPECT_EQ(run_program(), std::nullopt);
    auto records = fixture::read_report();
    EXPECT_EQ(static_cast<int>(records.size()), total_veh - served_before);
    EXPECT_GT(records.size(), 0u);
    int litres = 0;
    for (const auto& r : records) litres += r.litres;
    EXPECT_EQ(litres + Options::tank_capacity, 800);
    expect_handler_gone();
}

// ---- A run whose report could not be saved -----------------------------------------------------

// report.dat holds an earlier run of 40 jeeps that each took 24 litres after 99 seconds; this
// run of 100 litres cannot save all of its records. The reports show only what it saved, and
// the note for the window's title says that the report could not be saved.
struct unsaved_case {
    const char* name;
    int saved;      // records the file takes before writes fail
    bool read_only; // the file cannot be opened for writing at all
};

void PrintTo(const unsaved_case& c, std::ostream* os) {
    *os << c.name;
}

class Unsaved : public Program, public ::testing::WithParamInterface<unsaved_case> {};

TEST_P(Unsaved, ReportsShowOnlyTheRecordsThisRunSaved) {
    const unsaved_case& c = GetParam();
    // Root writes a read-only file: ctest runs this case again as nobody (tests/CMakeLists.txt).
    if (c.read_only && geteuid() == 0) GTEST_SKIP() << "root writes a read-only file";
    platform::set_lasting_note("");
    fixture::write_report(std::vector<fixture::report_record>(40, {2, 24, 99}));
    if (c.read_only) chmod("report.dat", 0444);
    const int served_before = total_veh;

    click_at(places::welcome_next);
    click_at(places::options_start);          // Start: one pump, peak hour, 100 litres
    headless::wait_pixel(300, 285, 14, 1200); // the notice
    headless::call([] { EXPECT_EQ(Options::tank_capacity, 0); });
    click_at(places::notice_ok);
    headless::wait_pixel(271, 181, 7, 5);
    click_at(places::menu_summary);
    then_check([&] {
        // What this run saved: the file as it is now, the earlier run's records cut away at
        // the run's end (a file the run could not open stays as it was).
        auto records = fixture::read_report();
        ASSERT_EQ(records.size(), c.read_only ? 40u : static_cast<std::size_t>(c.saved));
        int fuel = 0, wait = 0, kinds[3] = {0, 0, 0};
        for (int i = 0; i < c.saved; i++) {
            fuel += records[i].litres;
            wait += records[i].waiting;
            kinds[records[i].kind]++;
        }
        char line[6][48];
        std::snprintf(line[0], sizeof line[0], "Total Vehicles: %d", total_veh);
        std::snprintf(line[1], sizeof line[1], "Total fuel consumed: %d litre(s)", fuel);
        std::snprintf(line[2], sizeof line[2], "Average Waiting time: %.2f",
                      c.saved > 0 ? static_cast<double>(static_cast<float>(wait) /
                                                        static_cast<float>(c.saved))
                                  : 0.0);
        std::snprintf(line[3], sizeof line[3], "Total Cars: %d", kinds[1]);
        std::snprintf(line[4], sizeof line[4], "Total Jeeps: %d", kinds[2]);
        std::snprintf(line[5], sizeof line[5], "Total Bikes: %d", kinds[0]);
        for (int i = 0; i < 6; i++)
            EXPECT_TRUE(fixture::shows_text(260, 190 + 30 * i, line[i], 0, 33)) << line[i];
        EXPECT_GT(total_veh - served_before, c.saved);
        EXPECT_EQ(platform::lasting_note(), "report.dat could not be saved");
    });
    click_at(places::summary_close);
    click_at(places::menu_details);
    then_check([&] {
        for (int r = 0; r < 25; r++) {
            int y = 68 + 20 * r;
            bool empty = fixture::count_colour(205, y, 595, y + 7, 104) == 0;
            EXPECT_EQ(empty, r >= c.saved) << "row " << r;
        }
    });
    click_at(places::details_close);
    click_at(places::menu_close);

    report_faults::stderr_capture err;
    {
        report_faults::write_limit limit(c.read_only ? RLIM_INFINITY : 6 * c.saved);
        EXPECT_EQ(run_program(), std::nullopt);
    }
    EXPECT_NE(err.text().find("report.dat"), std::string::npos) << err.text();
}

INSTANTIATE_TEST_SUITE_P(faults, Unsaved,
                         ::testing::Values(unsaved_case{"WritesFailFromTheFirst", 0, false},
                                           unsaved_case{"WritesFailAfterFive", 5, false},
                                           unsaved_case{"ReadOnlyFile", 0, true}),
                         [](const ::testing::TestParamInfo<unsaved_case>& info) {
                             return info.param.name;
                         });

} // namespace
