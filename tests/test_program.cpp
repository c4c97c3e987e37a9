// The whole program on the test machine: set-up, a run, the notice, the reports and every
// way out, with the mouse handler gone once the program has ended.
#include "kz_main.h"
#include "machine_fixture.h"
#include "platform/machine/screen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>

namespace {

using fixture::click_at;
using fixture::then_check;

std::optional<int> run_program() {
    try {
        kz_main();
    } catch (const testhost::exit_called& e) {
        return e.status;
    }
    return std::nullopt;
}

std::vector<fixture::report_record> read_report() {
    std::ifstream in("report.dat", std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::vector<fixture::report_record> records;
    auto word = [&](std::size_t i) {
        return static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8));
    };
    for (std::size_t i = 0; i + 6 <= bytes.size(); i += 6)
        records.push_back({word(i), word(i + 2), word(i + 4)});
    return records;
}

// After the end no event may reach the handler: the pointer stays where it was.
void expect_handler_gone() {
    std::uint16_t x = _x;
    testhost::move(x == 400 ? 300 : 400, 300);
    testhost::wait(0.1);
    while (!testhost::script_done()) pc::service();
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

TEST_F(Program, WelcomeExitEndsWithStatusZero) {
    click_at(550, 560);
    EXPECT_EQ(run_program(), 0);
    EXPECT_FALSE(platform::screen().graphics_on);
    expect_handler_gone();
}

TEST_F(Program, OptionsExitAndCloseBoxEndWithStatusZero) {
    for (int x : {420, 532}) {
        fixture::start_machine();
        click_at(210, 560);
        click_at(x, x == 420 ? 380 : 83);
        EXPECT_EQ(run_program(), 0) << x;
        EXPECT_FALSE(platform::screen().graphics_on);
        expect_handler_gone();
    }
}

TEST_F(Program, TankEmptyRunWithHelpVisitsNoticeAndReports) {
    const int served_before = total_veh;
    click_at(210, 560);
    click_at(250, 175); // two pumps
    click_at(253, 330); // moderate hour
    click_at(412, 174); // 150 litres
    for (int visit = 0; visit < 2; visit++) {
        click_at(315, 380); // Help
        testhost::wait_pixel(360, 505, 7, 5);
        then_check([] { EXPECT_EQ(testhost::pixel(300, 300), 21) << "the help picture"; });
        click_at(385, 510); // Return
        then_check([] {
            EXPECT_TRUE(fixture::shows_text(378, 170, "150", 0, 3));
            EXPECT_EQ(testhost::pixel(248, 175), 0);
            EXPECT_EQ(testhost::pixel(248, 330), 0);
        });
    }
    click_at(205, 380);                       // Start
    testhost::wait_pixel(100, 305, 222, 10);  // pump 2's lane
    testhost::wait_pixel(300, 285, 14, 1200); // the notice's triangle
    then_check([] {
        EXPECT_EQ(Options::tank_capacity, 0);
        EXPECT_TRUE(fixture::shows_text(350, 275, "Tank is empty", 8));
        EXPECT_TRUE(fixture::shows_text(255, 230, "Information", 15));
        const auto& fresh = platform::default_palette();
        for (int i = 0; i < 768; i++) ASSERT_EQ(testhost::palette()[i], fresh[i]) << i;
    });
    testhost::wait(1);
    then_check([] { EXPECT_EQ(testhost::pixel(300, 285), 14) << "waits for Ok"; });
    click_at(400, 330);                   // Ok
    testhost::wait_pixel(271, 181, 7, 5); // the menu
    click_at(370, 200);                   // Summary
    then_check([] {
        char line[40];
        std::snprintf(line, sizeof line, "Total Vehicles: %d", total_veh);
        EXPECT_TRUE(fixture::shows_text(260, 190, line, 0, 33));
        EXPECT_TRUE(fixture::shows_text(260, 220, "Total fuel consumed: 150 litre(s)", 0, 33));
    });
    click_at(541, 127);
    click_at(541, 108); // the menu's close box
    EXPECT_EQ(run_program(), std::nullopt);

    auto records = read_report();
    ASSERT_EQ(static_cast<int>(records.size()), total_veh - served_before);
    int litres = 0;
    for (const auto& r : records) {
        EXPECT_GE(r.vehtype, 0);
        EXPECT_LE(r.vehtype, 2);
        litres += r.fuel;
    }
    EXPECT_EQ(litres, 150);
    EXPECT_FALSE(platform::screen().graphics_on);
    expect_handler_gone();
}

TEST_F(Program, KeyEndsARunWithFuelLeftStraightToTheMenu) {
    const int served_before = total_veh; // the station's counter is never reset
    click_at(210, 560);
    click_at(253, 300); // off-peak
    for (int i = 0; i < 14; i++) click_at(412, 174);
    click_at(205, 380);
    testhost::wait(40);
    testhost::key('q');
    testhost::wait_pixel(271, 181, 7, 5); // the menu, no notice before it
    then_check([] {
        EXPECT_GT(Options::tank_capacity, 0);
        const auto& fresh = platform::default_palette();
        for (int i = 0; i < 768; i++) ASSERT_EQ(testhost::palette()[i], fresh[i]) << i;
    });
    click_at(541, 108);
    EXPECT_EQ(run_program(), std::nullopt);
    auto records = read_report();
    EXPECT_EQ(static_cast<int>(records.size()), total_veh - served_before);
    EXPECT_GT(records.size(), 0u);
    int litres = 0;
    for (const auto& r : records) litres += r.fuel;
    EXPECT_EQ(litres + Options::tank_capacity, 800);
    expect_handler_gone();
}

} // namespace
