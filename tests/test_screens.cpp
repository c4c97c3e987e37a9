// The welcome screen, the options dialog and the report screens, clicked through on the test
// machine: what each shows, what each click stores, and how each screen ends.
#include "kz_class.h"
#include "platform/machine/screen.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fixture::click_at;
using fixture::count_colour;
using fixture::report_record;
using fixture::shows_text;
using fixture::then_check;

// After a run that served n vehicles and saved each record.
void served(int n) {
    // Both counts get the same value, so a test whose run saved fewer records than it served must
    // set records_saved after this call, not before it.
    total_veh = static_cast<std::int16_t>(n);
    records_saved = static_cast<std::int16_t>(n);
}

// Runs `screen` and answers the exit status it ended the program with, if it did.
template <class F>
std::optional<int> exit_status_of(F screen) {
    // The test machine reports an exit of the program as an exception, so a test can tell the two
    // endings apart: a status when the screen ended the program, nullopt when it simply returned.
    try {
        screen();
    } catch (const headless::exit_called& e) {
        return e.status;
    }
    return std::nullopt;
}

// Common ground for the screen tests: the pictures are written before the machine starts, the
// report is released, and the counts stand at a run without vehicles. A test lines up its clicks
// and checks first and calls the screen last; they take their turns in that order while the screen
// runs.
class Screens : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture::write_picture("kz_welcm.bmp", 20);
        fixture::write_picture("kz_help.bmp", 21);
        fixture::start_with_mouse();
        release_report_for_run();
        served(0);
    }
    // As a member, the directory is made before SetUp writes the pictures and lasts until the test
    // is over.
    fixture::scratch_dir dir;
};

// ---- Welcome ----------------------------------------------------------------------------------

TEST_F(Screens, WelcomeShowsThePictureAndReturnsOnNext) {
    // Checks stand before the clicks because Next ends the screen. The corner pixels fix the
    // picture at columns 70 to 709 and rows 55 to 534, which is 640 by 480, with colour 7 right
    // beside it.
    Options option;
    then_check([] {
        EXPECT_EQ(headless::pixel(400, 12), 1) << "title bar";
        EXPECT_TRUE(shows_text(15, 15, "Welcome", 15));
        EXPECT_EQ(headless::pixel(70, 55), 20);
        EXPECT_EQ(headless::pixel(709, 534), 20);
        EXPECT_EQ(headless::pixel(69, 300), 7);
        EXPECT_EQ(headless::pixel(710, 300), 7);
        // A palette entry takes three values, so index 600 is the first component of colour 200.
        // The expected 50 is an eight-bit 200 cut to six bits.
        EXPECT_EQ(fixture::palette()[3 * 200], 200 >> 2) << "the picture's palette";
    });
    click_at(300, 300); // on the picture: nothing
    click_at(places::welcome_next);
    EXPECT_EQ(exit_status_of([&] { option.welcome(); }), std::nullopt);
}

// ---- Options ----------------------------------------------------------------------------------

// The left edge of an option's dot: colour 0 when selected, 15 when not; the arrow, whose
// tip is the centre, lies to the right of it.
int dot(int y) {
    return headless::pixel(248, y);
}

// The first showing has one pump and 100 litres selected. Each later check sits between two
// clicks, so it sees what the click before it stored while the dialog is still open: choices reach
// the Options object at once and do not wait for Start.
TEST_F(Screens, OptionsFirstShowingAndChoicesStoredAsClicked) {
    Options option;
    then_check([] {
        EXPECT_EQ(headless::pixel(300, 80), 1) << "title bar";
        EXPECT_TRUE(shows_text(105, 80, "Options", 15));
        EXPECT_TRUE(shows_text(378, 170, "100", 0, 3));
        EXPECT_TRUE(shows_text(375, 145, "Tank", 0));
        EXPECT_TRUE(shows_text(360, 155, "Capacity", 0));
        EXPECT_EQ(headless::pixel(180, 160), 8);
        EXPECT_EQ(headless::pixel(181, 160), 15);
        EXPECT_EQ(headless::pixel(300, 349), 8);
        EXPECT_EQ(headless::pixel(377, 168), 15);
        EXPECT_EQ(dot(145), 0);
        EXPECT_EQ(dot(175), 15);
        EXPECT_EQ(dot(270), 0);
        EXPECT_EQ(dot(300), 15);
        EXPECT_EQ(dot(330), 15);
    });
    click_at(places::options_double);
    then_check([&] {
        EXPECT_EQ(option.no_of_pumps, 2);
        EXPECT_EQ(dot(145), 15);
        EXPECT_EQ(dot(175), 0);
    });
    click_at(places::options_single);
    then_check([&] {
        EXPECT_EQ(option.no_of_pumps, 1);
        EXPECT_EQ(dot(145), 0);
        EXPECT_EQ(dot(175), 15);
    });
    // The button is held by reference, so its address is that of the object in places. The check
    // on the dots compares addresses and would match no button if this were a copy.
    struct hour_click {
        const button_place& button;
        hour_type stored;
    };
    const button_place* hours[] = {&places::options_peak, &places::options_offpeak,
                                   &places::options_moderate};
    // Moderate comes twice in a row to show that a click on the selected hour leaves it selected.
    // Peak comes last, and the checks after the loop count on it.
    for (hour_click h : {hour_click{places::options_offpeak, offpeak_hour},
                         hour_click{places::options_moderate, moderate_hour},
                         hour_click{places::options_moderate, moderate_hour},
                         hour_click{places::options_peak, peak_hour}}) {
        click_at(h.button.x, h.button.y + 3); // a little below the centre
        // The check runs only once Get_options is called, after the loop has ended, so it needs
        // its own copy of h. The option and the hours array outlive the call and can be captured
        // by reference.
        then_check([&option, &hours, h] {
            EXPECT_EQ(option.hour, h.stored);
            // Looks at all three dots, not just the clicked one: the hour chosen before must have
            // lost its mark.
            for (const button_place* b : hours)
                EXPECT_EQ(dot(b->y1), b == &h.button ? 0 : 15) << b->name;
        });
    }
    // A miss must leave the earlier choices alone, here one pump and the peak hour.
    click_at(120, 250); // inside the window, on no control
    then_check([&] {
        EXPECT_EQ(option.no_of_pumps, 1);
        EXPECT_EQ(option.hour, peak_hour);
    });
    click_at(places::options_start);
    // The return value tells the caller which button ended the dialog: 1 for Start here, and in
    // the next test 2 for Help and 0 for the close box.
    EXPECT_EQ(option.Get_options(), 1);
    // This check is made directly after the dialog has returned, not in the middle of it, so it
    // sees what Start leaves on the screen. The close box, in the next test, clears it instead.
    HideMouse();
    EXPECT_EQ(headless::pixel(300, 80), 1) << "the dialog stays on the screen";
}

// Walks the capacity through its whole range, then ends the dialog by Help and opens it again to
// show that the value outlasts a showing.
TEST_F(Screens, CapacityMovesInFiftiesBetweenOneHundredAndEightHundred) {
    Options option;
    // Compares the stored number and the one drawn, since either could move without the other. The
    // litres are captured by value because the parameter is gone by the time the check runs.
    auto expect_capacity = [](int litres) {
        then_check([litres] {
            EXPECT_EQ(Options::tank_capacity, litres);
            EXPECT_TRUE(shows_text(378, 170, std::to_string(litres), 0, 3)) << litres;
        });
    };
    click_at(places::options_less); // left at 100
    expect_capacity(100);
    // Fourteen clicks, from 150 up to 800. The click after the loop finds the capacity at its
    // upper limit and must leave it there.
    for (int litres = 150; litres <= 800; litres += 50) {
        click_at(places::options_more);
        expect_capacity(litres);
    }
    click_at(places::options_more); // right at 800
    expect_capacity(800);
    click_at(places::options_less);
    expect_capacity(750);
    click_at(places::options_help);
    // Leaving for Help keeps the 750 litres, so the player can come back to the same choices.
    EXPECT_EQ(option.Get_options(), 2);
    EXPECT_EQ(Options::tank_capacity, 750);

    // The next showing starts from the stored values.
    click_at(places::options_double);
    then_check([] { EXPECT_TRUE(shows_text(378, 170, "750", 0, 3)); });
    click_at(places::options_close);
    // Closing does not undo a choice: the click on the double pump made in this showing still
    // counts afterwards.
    EXPECT_EQ(option.Get_options(), 0);
    EXPECT_EQ(option.no_of_pumps, 2);
    // All 480000 pixels must have colour 0, so anything of the dialog left behind in another
    // colour fails the test.
    EXPECT_EQ(count_colour(0, 0, 799, 599, 0), 800 * 600) << "cleared";
}

// ---- Reports ----------------------------------------------------------------------------------

class Reports : public Screens {};

// One call of Display_menu covers one choice. It returns 1 when the menu itself is closed and 0
// once a report has been opened and left again, so showing another report takes another call, as
// the loop makes.
TEST_F(Reports, MenuCloseBoxReturnsOneAndEachReportComesBackWithZero) {
    Report_generator rg;
    then_check([] {
        EXPECT_TRUE(shows_text(205, 105, "Simulation Reports", 15));
        EXPECT_EQ(headless::pixel(271, 181), 7);
    });
    click_at(places::menu_close);
    EXPECT_EQ(rg.Display_menu(), 1);

    // Each report and its own way back.
    struct report_buttons {
        const button_place& open;
        const button_place& back;
    };
    for (report_buttons b : {report_buttons{places::menu_summary, places::summary_close},
                             report_buttons{places::menu_details, places::details_close},
                             report_buttons{places::menu_graph, places::graph_return}}) {
        click_at(b.open);
        // The menu's title must be gone while the report is up, which proves that the click opened
        // something before the way back is clicked.
        then_check([] { EXPECT_FALSE(shows_text(205, 105, "Simulation Reports", 15)); });
        click_at(b.back);
        EXPECT_EQ(rg.Display_menu(), 0) << b.open.name;
        // The reports share the one stream repfile, so each has to leave it closed for the next.
        EXPECT_FALSE(repfile.is_open());
    }
}

// One run and its expected summary. The records in the file, the vehicles served and the records
// saved are set apart from each other, because the summary must keep to the smallest of them when
// it reads.
struct summary_case {
    const char* name;
    std::vector<report_record> records;
    // Bytes written after the last whole record. ShortFile has four, and they must not count as a
    // third record.
    int extra_bytes;
    int total;
    // False leaves no report.dat at all, which is not the same case as a file without records.
    bool file;
    const char* lines[6];
    int saved = -1; // records the run saved, when fewer than it served
};

// GoogleTest calls this to print a parameter in its messages; without it a failed case would be
// shown as raw bytes. It has to stand in the namespace of the type to be found.
void PrintTo(const summary_case& c, std::ostream* os) {
    *os << c.name;
}

class Summary : public Reports, public ::testing::WithParamInterface<summary_case> {};

// The first line gives the vehicles served, while the other figures come from the records read.
// ShortFile served five but has two whole records, waiting 7 and 3 seconds, so its average is 10 /
// 2 = 5.00 and not 10 / 5 = 2.00.
TEST_P(Summary, ShowsTheTotalsOfTheRecordsRead) {
    const summary_case& c = GetParam();
    if (c.file) fixture::write_run_report(c.records, c.extra_bytes);
    served(c.total);
    // Comes after served(), which sets both counts alike. Zero is a real value here, used by
    // NoneSaved, so only a negative number means that nothing is to be changed.
    if (c.saved >= 0) records_saved = static_cast<std::int16_t>(c.saved);
    Report_generator rg;
    then_check([&c] {
        EXPECT_TRUE(shows_text(235, 125, "Summary of Events", 15));
        EXPECT_EQ(headless::pixel(250, 300), 8);
        EXPECT_EQ(headless::pixel(531, 300), 15);
        // The six lines lie 30 rows apart, from row 190 for the vehicles down to row 340 for the
        // bikes.
        for (int i = 0; i < 6; i++)
            EXPECT_TRUE(shows_text(260, 190 + 30 * i, c.lines[i], 0, 33)) << c.lines[i];
    });
    click_at(places::summary_close);
    rg.Display_summary();
    EXPECT_FALSE(repfile.is_open());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Summary,
    ::testing::Values(summary_case{"NoVehicle",
                                   {},
                                   0,
                                   0,
                                   false,
                                   {"Total Vehicles: 0", "Total fuel consumed: 0 litre(s)",
                                    "Average Waiting time: 0.00", "Total Cars: 0", "Total Jeeps: 0",
                                    "Total Bikes: 0"}},
                      summary_case{"ThreeBikes",
                                   {{0, 2, 0}, {0, 6, 4}, {0, 3, 5}, {2, 99, 99}},
                                   0,
                                   3,
                                   true,
                                   {"Total Vehicles: 3", "Total fuel consumed: 11 litre(s)",
                                    "Average Waiting time: 3.00", "Total Cars: 0", "Total Jeeps: 0",
                                    "Total Bikes: 3"}},
                      summary_case{"ShortFile",
                                   {{1, 12, 7}, {2, 20, 3}},
                                   4,
                                   5,
                                   true,
                                   {"Total Vehicles: 5", "Total fuel consumed: 32 litre(s)",
                                    "Average Waiting time: 5.00", "Total Cars: 1", "Total Jeeps: 1",
                                    "Total Bikes: 0"}},
                      summary_case{"MissingFile",
                                   {},
                                   0,
                                   4,
                                   false,
                                   {"Total Vehicles: 4", "Total fuel consumed: 0 litre(s)",
                                    "Average Waiting time: 0.00", "Total Cars: 0", "Total Jeeps: 0",
                                    "Total Bikes: 0"}},
                      summary_case{"DamagedKind",
                                   {{7, 10, 1}, {1, 5, 0}, {-1, 1, 2}},
                                   0,
                                   3,
                                   true,
                                   {"Total Vehicles: 3", "Total fuel consumed: 16 litre(s)",
                                    "Average Waiting time: 1.00", "Total Cars: 1", "Total Jeeps: 0",
                                    "Total Bikes: 0"}},
                      // The file holds an earlier run's records past the two this run saved.
                      summary_case{"FewerSavedThanServed",
                                   {{0, 4, 2}, {1, 10, 4}, {2, 24, 99}, {2, 24, 99}, {2, 24, 99}},
                                   0,
                                   5,
                                   true,
                                   {"Total Vehicles: 5", "Total fuel consumed: 14 litre(s)",
                                    "Average Waiting time: 3.00", "Total Cars: 1", "Total Jeeps: 0",
                                    "Total Bikes: 1"},
                                   2},
                      summary_case{"NoneSaved",
                                   {{2, 24, 99}, {2, 24, 99}},
                                   0,
                                   2,
                                   true,
                                   {"Total Vehicles: 2", "Total fuel consumed: 0 litre(s)",
                                    "Average Waiting time: 0.00", "Total Cars: 0", "Total Jeeps: 0",
                                    "Total Bikes: 0"},
                                   0},
                      // A damaged file's litres add up past 16 bits without wrapping.
                      summary_case{"LitresBeyondSixteenBits",
                                   {{1, 20000, 0}, {1, 13461, 0}},
                                   0,
                                   2,
                                   true,
                                   {"Total Vehicles: 2", "Total fuel consumed: 33461 litre(s)",
                                    "Average Waiting time: 0.00", "Total Cars: 2", "Total Jeeps: 0",
                                    "Total Bikes: 0"}}),
    [](const ::testing::TestParamInfo<summary_case>& info) { return info.param.name; });

// ---- Vehicle details --------------------------------------------------------------------------

int row_y(int r) {
    // Row 0 starts at 68 and row 24, the last of a page, at 548.
    return 68 + 20 * r;
}

bool row_empty(int r) {
    return count_colour(205, row_y(r), 595, row_y(r) + 7, 104) == 0;
}

// Here r counts the rows on the page from 0, while serial counts the records of the run from 1.
// The row is added to each message because the failures of all rows point to these same lines.
void expect_row(int r, int serial, const char* kind, const char* fuel, const char* wait) {
    int y = row_y(r);
    EXPECT_TRUE(shows_text(205, y, std::to_string(serial), 104, 3)) << "row " << r;
    EXPECT_TRUE(shows_text(265, y, kind, 104, 4)) << "row " << r;
    EXPECT_TRUE(shows_text(360, y, fuel, 104, 11)) << "row " << r;
    EXPECT_TRUE(shows_text(510, y, wait, 104, 10)) << "row " << r;
}

// Record k (from 0) of the made-up runs: every kind in turn, litres and seconds from k.
report_record made_up(int k) {
    // The three periods 3, 20 and 7 have no common factor, so records repeat only after 420 and a
    // page shifted by some rows cannot pass. Record 25, serial number 26, is a car with 6 litres
    // and 4 seconds.
    auto word = [](int v) { return static_cast<std::int16_t>(v); };
    return {word(k % 3), word(k % 20 + 1), word(k % 7)};
}

const char* kind_name(int k) {
    // The order follows the kind numbers in the records: 0 bike, 1 car, 2 jeep.
    static const char* const names[] = {"Bike", "Car", "Jeep"};
    return names[k % 3];
}

// The page shows the records first..last (serial numbers, from 1) and nothing below.
void expect_page(int page, int first, int last) {
    EXPECT_TRUE(shows_text(543, 570, "Page:" + std::to_string(page), 104, 6));
    int r = 0;
    // When last is less than first the loop does not run, and the whole page is expected empty;
    // the cases write this as 1, 0.
    for (int serial = first; serial <= last; serial++, r++) {
        report_record rec = made_up(serial - 1);
        char fuel[16];
        char wait[16];
        // Numbers below ten get a leading space, so 5 gives " 5 Litre(s)". A longer number takes
        // the room it needs.
        std::snprintf(fuel, sizeof fuel, "%2d Litre(s)", rec.litres);
        std::snprintf(wait, sizeof wait, "%2d sec(s)", rec.waiting);
        expect_row(r, serial, kind_name(serial - 1), fuel, wait);
    }
    // Goes on from the row after the last record. For records 51 to 60, rows 0 to 9 are filled and
    // rows 10 to 24 must be empty.
    for (; r < 25; r++) EXPECT_TRUE(row_empty(r)) << "row " << r;
}

class Details : public Reports {
  protected:
    // Call this last: the closing click joins the end of the line, behind the clicks and checks
    // already set. Put earlier, it would end the report before they had their turn.
    void close_and_show() {
        click_at(places::details_close);
        Report_generator rg;
        rg.Display_details();
        EXPECT_FALSE(repfile.is_open());
    }
};

// The row lines lie 12 pixels below the start of their rows: 68 + 12 = 80 for the first and 548 +
// 12 = 560 for the last.
TEST_F(Details, TableFrameAndHeaders) {
    fixture::write_run_report({});
    served(0);
    then_check([] {
        EXPECT_TRUE(shows_text(175, 10, "Vehicle Details", 15));
        EXPECT_TRUE(shows_text(190, 48, "Sl. No.", 104));
        EXPECT_TRUE(shows_text(500, 48, "Waiting Time", 104));
        EXPECT_EQ(headless::pixel(195, 45), 79);
        EXPECT_EQ(headless::pixel(300, 41), 0);
        EXPECT_EQ(headless::pixel(245, 310), 0);
        EXPECT_EQ(headless::pixel(300, 80), 104);
        EXPECT_EQ(headless::pixel(300, 560), 104) << "the last row line lies on the band";
        EXPECT_EQ(headless::pixel(300, 562), 0);
        EXPECT_EQ(headless::pixel(560, 580), 15) << "page box";
    });
    close_and_show();
}

// What the details show after a turn of the page (or, for the first view, before any): page
// `page` with the made-up records first..last and empty rows below them.
struct page_view {
    const button_place* turn; // nullptr: the page as the details open
    int page, first, last;
};

// The vehicles served decide how many pages there are, while the records in the file and those
// saved decide which rows are filled. That is why the three numbers are set separately.
struct paging_case {
    const char* name;
    int records; // made-up records in report.dat; -1: no file
    int served;
    int saved; // records the run saved; -1: every one it served
    std::vector<page_view> views;
};

void PrintTo(const paging_case& c, std::ostream* os) {
    *os << c.name;
}

class Paging : public Details, public ::testing::WithParamInterface<paging_case> {};

// All the turns happen within a single showing, so each view starts from the page the one before
// it left.
TEST_P(Paging, ShowsTheRunsRecordsTwentyFiveAPage) {
    const paging_case& c = GetParam();
    // Zero records still writes a file, an empty one; only -1 leaves it out.
    if (c.records >= 0) {
        std::vector<report_record> file;
        for (int k = 0; k < c.records; k++) file.push_back(made_up(k));
        fixture::write_run_report(file);
    }
    served(c.served);
    if (c.saved >= 0) records_saved = static_cast<std::int16_t>(c.saved);
    for (const page_view& v : c.views) {
        // A view without a turn checks the page as it opens, before any click.
        if (v.turn != nullptr) click_at(*v.turn);
        then_check([v] { expect_page(v.page, v.first, v.last); });
    }
    close_and_show();
}

constexpr const button_place* next = &places::details_next;
constexpr const button_place* previous = &places::details_previous;

// Next on the last page and Previous on the first must change nothing, so several cases repeat a
// turn. Thirty vehicles served give two pages even when the file is missing; the second then shows
// its number over 25 empty rows. With 27 of those 30 saved, page 2 stops at record 27 although the
// file holds 40.
INSTANTIATE_TEST_SUITE_P(
    Runs, Paging,
    ::testing::Values(
        paging_case{"NoRecordOnePageAndPagingDoesNothing",
                    0,
                    0,
                    -1,
                    {{nullptr, 1, 1, 0}, {next, 1, 1, 0}, {previous, 1, 1, 0}}},
        paging_case{
            "TwentyFiveRecordsFillOnePage", 25, 25, -1, {{nullptr, 1, 1, 25}, {next, 1, 1, 25}}},
        paging_case{
            "TwentySixRecordsGiveASecondPageOfOne",
            26,
            26,
            -1,
            {{next, 2, 26, 26}, {next, 2, 26, 26}, {previous, 1, 1, 25}, {previous, 1, 1, 25}}},
        paging_case{"SixtyRecordsGiveThreePages",
                    60,
                    60,
                    -1,
                    {{next, 2, 26, 50},
                     {next, 3, 51, 60},
                     {next, 3, 51, 60},
                     {previous, 2, 26, 50},
                     {next, 3, 51, 60}}},
        paging_case{"OnlyTheRunsRecordsOfALongerFileShow",
                    40,
                    3,
                    -1,
                    {{nullptr, 1, 1, 3}, {next, 1, 1, 3}}},
        // The rows of records 28 to 30 stay empty.
        paging_case{
            "RecordsMissingFromAShortFileLeaveTheirRowsEmpty", 27, 30, -1, {{next, 2, 26, 27}}},
        paging_case{"RecordsTheRunDidNotSaveLeaveTheirRowsEmpty",
                    40,
                    30,
                    27,
                    {{nullptr, 1, 1, 25}, {next, 2, 26, 27}}},
        paging_case{
            "MissingFileShowsEmptyRows", -1, 30, -1, {{nullptr, 1, 1, 0}, {next, 2, 1, 0}}}),
    [](const ::testing::TestParamInfo<paging_case>& info) { return info.param.name; });

// An unknown kind, too high or negative, shows as a question mark while its fuel and waiting time
// still appear. The 100 seconds show that a third digit is not cut off.
TEST_F(Details, CellFormatsAndADamagedKind) {
    fixture::write_run_report({{2, 5, 0}, {9, 12, 31}, {-3, 0, 100}});
    served(3);
    then_check([] {
        expect_row(0, 1, "Jeep", " 5 Litre(s)", " 0 sec(s)");
        expect_row(1, 2, "?", "12 Litre(s)", "31 sec(s)");
        expect_row(2, 3, "?", " 0 Litre(s)", "100 sec(s)");
    });
    close_and_show();
}

// ---- Graph ------------------------------------------------------------------------------------

class Graph : public Reports {
  protected:
    // Like close_and_show, this sets the click that ends the report behind the checks already
    // lined up, so it has to come last in a test.
    void show() {
        click_at(places::graph_return);
        Report_generator rg;
        rg.Display_graph();
        EXPECT_FALSE(repfile.is_open());
    }
};

// Bar i (0 bikes, 1 cars, 2 jeeps) has the upper end of its front face at row `top`: its left
// edge starts there, with the background above it.
void expect_bar_top(int i, int top) {
    // The left edges are at columns 200, 400 and 600. A bar's top is at row 500 less its litres,
    // held between 0 and 499: 30 litres give 470, and zero litres give 499 just as one litre does.
    int x = 200 + 200 * i;
    EXPECT_EQ(headless::pixel(x, top), 0) << "bar " << i;
    // A bar cut at row 0 has no row above it to look at.
    if (top > 0) {
        EXPECT_EQ(headless::pixel(x, top - 1), 3) << "bar " << i;
    }
    EXPECT_EQ(headless::pixel(x, 499), 0) << "bar " << i;
}

// The bikes' 250 + 150 = 400 litres reach row 100 and the cars' 450 reach row 50. The record of
// kind 5 belongs to no bar: its 300 litres would lift any of the three away from the row expected
// here.
TEST_F(Graph, AxesScaleAndBarsToScale) {
    fixture::write_run_report({{0, 250, 0}, {0, 150, 0}, {1, 450, 0}, {2, 1, 3}, {5, 300, 0}});
    served(5);
    then_check([] {
        EXPECT_EQ(headless::pixel(100, 50), 0);
        EXPECT_EQ(headless::pixel(750, 500), 0);
        EXPECT_EQ(headless::pixel(95, 475), 0);
        EXPECT_EQ(headless::pixel(105, 100), 0);
        EXPECT_TRUE(shows_text(70, 472, "25", 0, 2));
        EXPECT_TRUE(shows_text(70, 97, "400", 0, 3));
        expect_bar_top(0, 100); // 400 litres of bikes reach the top tick
        expect_bar_top(1, 50);  // 450 litres of cars reach the top of the axis
        expect_bar_top(2, 499); // one litre of jeeps
        // The fill is a pattern of lines, so the test asks for some pixels of its colour inside
        // the bar and not for one at a fixed place.
        EXPECT_GT(count_colour(201, 300, 299, 498, 69), 0) << "line fill";
        EXPECT_TRUE(shows_text(250, 525, "Bikes", 0));
        EXPECT_TRUE(shows_text(650, 525, "Jeeps", 0));
        EXPECT_EQ(headless::pixel(5, 5), 3);
    });
    show();
}

// SetUp leaves no vehicles served and the test writes no report. The pixels at row 495, in the
// middle of each bar, must still be background, so a bar of zero litres is only its base line.
TEST_F(Graph, NoVehicleGivesThreeFlatBars) {
    then_check([] {
        for (int i = 0; i < 3; i++) {
            expect_bar_top(i, 499);
            EXPECT_EQ(headless::pixel(250 + 200 * i, 499), 0);
            EXPECT_EQ(headless::pixel(250 + 200 * i, 495), 3);
        }
    });
    show();
}

// The cars' 800 litres would start at row -300 and the jeeps' 520 at row -20; both are cut to row
// 0. The bikes' -20 would start at row 520, below the axis, and is held at 499.
TEST_F(Graph, ABarBeyondTheScreenIsCutAtItsTop) {
    fixture::write_run_report({{1, 400, 0}, {1, 400, 0}, {2, 520, 0}, {0, -20, 0}});
    served(4);
    then_check([] {
        expect_bar_top(1, 0);
        expect_bar_top(2, 0);
        EXPECT_GT(count_colour(401, 0, 499, 20, 69), 0) << "the front face runs up to row 0";
        EXPECT_GT(count_colour(601, 0, 699, 20, 69), 0);
        expect_bar_top(0, 499); // a negative total lies flat
    });
    show();
}

// In a signed 16-bit number 33461 would turn into -32075 and the cars' bar would lie flat. The
// jeep's 300 litres would reach row 200 if its unsaved record were counted.
TEST_F(Graph, LitresBeyondSixteenBitsDoNotWrapAndUnsavedRecordsDoNotCount) {
    fixture::write_run_report({{1, 20000, 0}, {1, 13461, 0}, {0, 30, 0}, {2, 300, 0}});
    served(4);
    // Has to follow served(4), which has just set this count to 4.
    records_saved = 3;
    then_check([] {
        expect_bar_top(0, 470);
        expect_bar_top(1, 0);   // 33461 litres: cut at the top, not a negative flat bar
        expect_bar_top(2, 499); // the jeep's record was not saved by this run
    });
    show();
}

// ---- Whatever is named report.dat but is not a regular file -----------------------------------

struct unreadable_case {
    const char* name;
    // Puts the thing to be tested in place under the name report.dat. A plain function pointer is
    // enough, since the lambdas in the cases capture nothing.
    void (*make)();
};

void PrintTo(const unreadable_case& c, std::ostream* os) {
    *os << c.name;
}

class Unreadable : public Reports, public ::testing::WithParamInterface<unreadable_case> {};

// The reports read nothing from it and never wait on it (a FIFO would block an ordinary open
// for ever: the alarm ends a test that hangs).
TEST_P(Unreadable, ReportsReadNothingAndDoNotBlock) {
    // Three vehicles count as served and saved, so the reports have a reason to read, and the
    // zeros they show come from what stands in the file's place. Each report gets its checks and
    // closing click just before its own call.
    GetParam().make();
    served(3);
    alarm(20);
    then_check([] {
        EXPECT_TRUE(shows_text(260, 220, "Total fuel consumed: 0 litre(s)", 0, 33));
        EXPECT_TRUE(shows_text(260, 340, "Total Bikes: 0", 0, 33));
    });
    click_at(places::summary_close);
    Report_generator rg;
    rg.Display_summary();
    then_check([] {
        // Three rows would be filled here if any records had been read.
        for (int r = 0; r < 25; r++) EXPECT_TRUE(row_empty(r)) << "row " << r;
    });
    click_at(places::details_close);
    rg.Display_details();
    then_check([] {
        for (int i = 0; i < 3; i++) expect_bar_top(i, 499);
    });
    click_at(places::graph_return);
    rg.Display_graph();
    // Calls off the alarm; left running, it would end the whole test program during a later test.
    alarm(0);
    EXPECT_FALSE(repfile.is_open());
}

// The rename has to come first, because a link cannot be made under a name that is taken. The
// target is a relative name, looked up in the directory where the link lies.
void link_to_a_run() {
    std::rename("report.dat", "run.dat");
    std::filesystem::create_symlink("run.dat", "report.dat");
}

// ASSERT_EQ returns from the function that holds it and so needs one that returns nothing, which
// suits the type of make.
INSTANTIATE_TEST_SUITE_P(
    kinds, Unreadable,
    ::testing::Values(
        unreadable_case{"Fifo", [] { ASSERT_EQ(mkfifo("report.dat", 0600), 0); }},
        unreadable_case{"Directory", [] { std::filesystem::create_directory("report.dat"); }},
        unreadable_case{"LinkToARun",
                        [] {
                            // These are sound records on purpose. If the link were followed, the
                            // summary would show 60 litres and one bike, and the bars would reach
                            // rows 490, 480 and 470.
                            fixture::write_report({{0, 10, 5}, {1, 20, 5}, {2, 30, 5}});
                            link_to_a_run();
                        }}),
    [](const ::testing::TestParamInfo<unreadable_case>& info) { return info.param.name; });

} // namespace
