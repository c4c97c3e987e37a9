// Whole runs on the headless machine, one pump and two: what report.dat holds afterwards, how the
// lanes fill and empty, when vehicles arrive and leave, and what the run screen shows, also
// across the clock's jump at 09:05:56 and across midnight.
#include "tests/support/fixture.h"
#include "tests/support/report_faults.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <numeric>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace fixture;

namespace {

constexpr int pass_rate = 120;

class run : public station {
  protected:
    void start(int clock_seconds, int pumps, int tank, unsigned seed = 1,
               hour_type hour = peak_hour) {
        start_machine(clock_seconds, seed, pass_rate);
        option_.no_of_pumps = static_cast<std::int16_t>(pumps);
        option_.hour = hour;
        Options::tank_capacity = static_cast<std::int16_t>(tank);
        prepare_run(option_, seed);
    }
    void play() { simulation_run(option_, report_gen_); }
    // Ends the run with a key about `seconds` after it began.
    static void key_after(double seconds) {
        headless::wait(seconds);
        headless::key(' ');
    }

    Options option_;
};

// ---- Report file ----------------------------------------------------------------------------

struct drawn_vehicle {
    int kind, fuel;
};

// The vehicles a seed gives when every arrival finds room: kind, picture and fuel for the
// vehicle, then the gap to the next arrival.
std::vector<drawn_vehicle> vehicles_of_seed(unsigned seed, int count) {
    pc::srand(seed);
    std::vector<drawn_vehicle> out;
    for (int i = 0; i < count; ++i) {
        drawn_vehicle d{};
        d.kind = pc::rand() % 3;
        pc::rand(); // picture
        int span[3] = {5, 17, 20};
        int least[3] = {2, 3, 5};
        d.fuel = pc::rand() % span[d.kind] + least[d.kind];
        pc::rand(); // gap
        out.push_back(d);
    }
    return out;
}

TEST_F(run, SinglePumpLogsEveryServedVehicleUntilTheTankIsEmpty) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        reset_station();
        std::error_code ec;
        fs::remove(dir_ / "report.dat", ec);
        start(hms(10, 0, 0), 1, 40, seed);
        play();

        EXPECT_EQ(Options::tank_capacity, 0);
        ASSERT_GT(total_veh, 1);
        std::vector<std::uint8_t> bytes = report();
        ASSERT_EQ(bytes.size(), 6u * total_veh) << "a missing report.dat is created";
        std::vector<report_record> records = records_of(bytes, total_veh);
        std::vector<drawn_vehicle> drawn = vehicles_of_seed(seed, total_veh);
        int litres = 0;
        for (int i = 0; i < total_veh; ++i) {
            EXPECT_EQ(records[i].kind, drawn[i].kind) << "vehicle " << i;
            if (i + 1 < total_veh) {
                EXPECT_EQ(records[i].litres, drawn[i].fuel) << "vehicle " << i;
            }
            EXPECT_GE(records[i].waiting, 0);
            EXPECT_LT(records[i].waiting, 120);
            litres += records[i].litres;
        }
        // The last one is cut down to what was left.
        EXPECT_EQ(litres, 40);
        EXPECT_LE(records.back().litres, drawn.back().fuel);
        EXPECT_GT(records.back().litres, 0);
        // The first one drove straight to the pump.
        EXPECT_EQ(records.front().waiting, 0);
        EXPECT_EQ(no_veh, 0) << "the queue is emptied at the end";
    }
}

// A run after a longer one: the file holds this run's records and nothing else, whether the
// run ends with the tank or a key.
TEST_F(run, OldLongerReportIsCutToThisRunsRecords) {
    for (bool by_key : {false, true}) {
        SCOPED_TRACE(by_key ? "ended by a key" : "the tank emptied");
        reset_station();
        write_file(dir_ / "report.dat", std::vector<std::uint8_t>(600, 0xAB));
        start(hms(10, 0, 0), 2, by_key ? 800 : 30);
        if (by_key) key_after(60);
        play();
        std::vector<std::uint8_t> bytes = report();
        ASSERT_GT(total_veh, 0);
        ASSERT_EQ(bytes.size(), 6u * total_veh);
        int litres = 0;
        for (const report_record& r : records_of(bytes)) {
            EXPECT_TRUE(r.kind >= 0 && r.kind <= 2) << r;
            litres += r.litres;
        }
        EXPECT_EQ(litres, by_key ? 800 - Options::tank_capacity : 30);
    }
}

TEST_F(run, BothHeadsAtTheirPumpsWhenTheLastLitresGo) {
    start(hms(10, 0, 0), 2, 10);
    // A car demanding 12 and a jeep demanding 7, each a pixel before its pump.
    auto* first = new fourwheeler1(120);
    first->fuel_consumed = 12;
    first->xpos = 549;
    auto* second = new fourwheeler2(330);
    second->fuel_consumed = 7;
    second->xpos = 549;
    Q1[0] = first;
    Q2[0] = second;
    no_veh = no_veh2 = 1;

    play();

    EXPECT_EQ(Options::tank_capacity, 0);
    EXPECT_EQ(total_veh, 2);
    // Pump 1's vehicle takes the last 10 litres and is logged first; pump 2's gets nothing.
    EXPECT_EQ(report(), (std::vector<std::uint8_t>{0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, //
                                                   0x02, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(no_veh, 0);
    EXPECT_EQ(no_veh2, 0);
    EXPECT_EQ(depart_veh_present2, 0) << "the leaving vehicle is deleted at the end too";
}

// A report file the run cannot use is told once, with its name and the reason, and in the
// note the window keeps in its title; the run still plays to its end.
void expect_told_once_and_run_goes_on(const std::string& message, const char* reason) {
    EXPECT_EQ(Options::tank_capacity, 0);
    EXPECT_GT(total_veh, 1);
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_NE(message.find("report.dat"), std::string::npos) << message;
    EXPECT_NE(message.find(reason), std::string::npos) << message;
    EXPECT_EQ(platform::lasting_note(), "report.dat could not be saved");
}

// report.dat is a regular file or nothing: whatever else has that name is left as it is, and
// the run saves no record.
struct not_regular_case {
    const char* name;
    std::function<bool(const fs::path& dir)> make; // false: cannot be made here
    const char* kind;
};

void PrintTo(const not_regular_case& c, std::ostream* os) {
    *os << c.name;
}

class not_regular : public run, public ::testing::WithParamInterface<not_regular_case> {};

TEST_P(not_regular, ReportFileIsRefusedToldOnceAndTheRunGoesOn) {
    const not_regular_case& c = GetParam();
    write_file(dir_ / "other.dat", std::vector<std::uint8_t>(60, 0xAB));
    if (!c.make(dir_)) GTEST_SKIP() << "cannot make " << c.name << " here";
    start(hms(10, 0, 0), 1, 30);
    report_faults::stderr_capture err;
    play();
    expect_told_once_and_run_goes_on(err.text(), c.kind);
    EXPECT_NE(err.text().find("not a regular file"), std::string::npos) << err.text();
    EXPECT_EQ(records_saved, 0);
    EXPECT_EQ(read_file(dir_ / "other.dat"), std::vector<std::uint8_t>(60, 0xAB))
        << "a link is never followed";
    EXPECT_FALSE(fs::exists(dir_ / "planted.dat")) << "a dangling link makes no file";
}

INSTANTIATE_TEST_SUITE_P(
    kinds, not_regular,
    ::testing::Values(
        not_regular_case{"Directory",
                         [](const fs::path& d) { return fs::create_directory(d / "report.dat"); },
                         "a directory"},
        not_regular_case{
            "Fifo",
            [](const fs::path& d) { return ::mkfifo((d / "report.dat").c_str(), 0600) == 0; },
            "a FIFO"},
        not_regular_case{"LinkToAFile",
                         [](const fs::path& d) {
                             fs::create_symlink(d / "other.dat", d / "report.dat");
                             return true;
                         },
                         "a symbolic link"},
        not_regular_case{"DanglingLink",
                         [](const fs::path& d) {
                             fs::create_symlink(d / "planted.dat", d / "report.dat");
                             return true;
                         },
                         "a symbolic link"},
        not_regular_case{"LinkToADevice",
                         [](const fs::path& d) {
                             fs::create_symlink("/dev/full", d / "report.dat");
                             return true;
                         },
                         "a symbolic link"},
        not_regular_case{"Socket",
                         [](const fs::path& d) {
                             // A socket's name stays when its descriptor closes.
                             sockaddr_un address{};
                             address.sun_family = AF_UNIX;
                             const std::string path = (d / "report.dat").string();
                             if (path.size() >= sizeof address.sun_path) return false;
                             path.copy(address.sun_path, path.size());
                             int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                             bool bound =
                                 fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address),
                                                   sizeof address) == 0;
                             if (fd >= 0) ::close(fd);
                             return bound;
                         },
                         "a socket"},
        not_regular_case{"Device",
                         [](const fs::path& d) {
                             struct stat full {};
                             return ::stat("/dev/full", &full) == 0 &&
                                    ::mknod((d / "report.dat").c_str(), S_IFCHR | 0600,
                                            full.st_rdev) == 0;
                         },
                         "a device"}),
    [](const ::testing::TestParamInfo<not_regular_case>& info) { return info.param.name; });

// Writes that stop succeeding part-way (a full disk, a quota, a write limit): the run counts
// the records it did save, and the file holds those and nothing else (no record cut short,
// nothing of the earlier run).
TEST_F(run, ReportWriteThatFailsIsToldOnceAndOnlyTheSavedRecordsCount) {
    for (int limit_records : {0, 5}) {
        SCOPED_TRACE(limit_records);
        reset_station();
        write_file(dir_ / "report.dat", std::vector<std::uint8_t>(600, 0xAB));
        start(hms(10, 0, 0), 1, 100);
        std::string message;
        {
            report_faults::stderr_capture err;
            report_faults::write_limit limit(6 * limit_records);
            play();
            message = err.text();
        }
        expect_told_once_and_run_goes_on(message, "File too large");
        EXPECT_GT(total_veh, limit_records);
        EXPECT_EQ(records_saved, limit_records);
        std::vector<std::uint8_t> bytes = report();
        ASSERT_EQ(bytes.size(), 6u * limit_records);
        EXPECT_TRUE(std::none_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0xAB; }));
    }
}

// What becomes of the name during the run does not change what the run saves or what its
// reports show: they read the run's own file. The change is told once, and the note says
// that report.dat on the disk is not this run's.
struct name_change_case {
    const char* name;
    std::function<void(const fs::path& dir)> change;
    bool other_in_its_place; // report.dat names other.dat's file afterwards, else nothing
};

void PrintTo(const name_change_case& c, std::ostream* os) {
    *os << c.name;
}

class name_change : public run, public ::testing::WithParamInterface<name_change_case> {};

TEST_P(name_change, ReportsShowThisRunsRecordsAndTheNoteSaysSo) {
    const name_change_case& c = GetParam();
    const std::vector<std::uint8_t> other(240, 0x02); // 40 jeeps of 514 litres
    write_file(dir_ / "other.dat", other);
    start(hms(10, 0, 0), 1, 100);
    headless::wait(60); // a few records into the run
    headless::call([&] {
        ASSERT_GT(records_saved, 0);
        c.change(dir_);
    });
    report_faults::stderr_capture err;
    play();
    InitMouse();
    then_check([] {
        char vehicles[32];
        std::snprintf(vehicles, sizeof vehicles, "Total Vehicles: %d", total_veh);
        EXPECT_TRUE(shows_text(260, 190, vehicles, 0, 33)) << vehicles;
        EXPECT_TRUE(shows_text(260, 220, "Total fuel consumed: 100 litre(s)", 0, 33));
    });
    click_at(places::summary_close);
    report_gen_.Display_summary();
    std::string told = err.text();

    EXPECT_EQ(records_saved, total_veh);
    EXPECT_EQ(platform::lasting_note(), "report.dat on the disk is no longer this run's file");
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_NE(told.find("report.dat was renamed, replaced or deleted"), std::string::npos) << told;
    if (c.other_in_its_place) {
        EXPECT_EQ(report(), other) << "the file put in its place is left alone";
    } else {
        EXPECT_FALSE(fs::exists(dir_ / "report.dat"));
    }
    if (fs::exists(dir_ / "moved.dat")) {
        EXPECT_EQ(read_file(dir_ / "moved.dat").size(), 6u * total_veh) << "the run's own file";
    }
}

INSTANTIATE_TEST_SUITE_P(
    changes, name_change,
    ::testing::Values(
        name_change_case{"RenamedAway",
                         [](const fs::path& d) { fs::rename(d / "report.dat", d / "moved.dat"); },
                         false},
        name_change_case{"Deleted", [](const fs::path& d) { fs::remove(d / "report.dat"); }, false},
        name_change_case{"RenamedOver",
                         [](const fs::path& d) { fs::rename(d / "other.dat", d / "report.dat"); },
                         true}),
    [](const ::testing::TestParamInfo<name_change_case>& info) { return info.param.name; });

// report.dat held by another fuelsim (its lock, here from an open of this process): the run
// leaves the file alone, says so once, and its reports show nothing of the other's records.
TEST_F(run, ReportFileInUseIsLeftAloneAndTheReportsShowNothingOfIt) {
    const std::vector<std::uint8_t> others(240, 0x02); // 40 records of the other run
    write_file(dir_ / "report.dat", others);
    int other = ::open((dir_ / "report.dat").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    start(hms(10, 0, 0), 1, 100);
    report_faults::stderr_capture err;
    play();
    InitMouse();
    then_check([] {
        EXPECT_TRUE(shows_text(260, 220, "Total fuel consumed: 0 litre(s)", 0, 33));
        EXPECT_TRUE(shows_text(260, 310, "Total Jeeps: 0", 0, 33));
    });
    click_at(places::summary_close);
    report_gen_.Display_summary();
    const std::string in_use =
        "report.dat is in use by another fuelsim; this run's records are not saved";
    EXPECT_EQ(err.text(), "fuelsim: " + in_use + "\n");
    EXPECT_EQ(platform::lasting_note(), in_use);
    EXPECT_GT(total_veh, 1);
    EXPECT_EQ(records_saved, 0);
    EXPECT_EQ(report(), others);
    ::close(other);
}

// A file system without locks (ENOLCK): the run saves its records as ever, and says once that
// another fuelsim would not be kept out.
int no_locks(int, int) {
    errno = ENOLCK;
    return -1;
}

TEST_F(run, ReportFileThatCannotBeLockedIsToldOnceAndSavedAsEver) {
    const file_stream::lock_call before = file_stream::set_lock_call(no_locks);
    start(hms(10, 0, 0), 1, 30);
    std::string message;
    {
        report_faults::stderr_capture err;
        play();
        message = err.text();
    }
    file_stream::set_lock_call(before);
    EXPECT_EQ(message, std::string("fuelsim: report.dat cannot be locked (") +
                           std::strerror(ENOLCK) +
                           "); another fuelsim run in this directory at the same time would "
                           "write over this run's records\n");
    EXPECT_GT(total_veh, 1);
    EXPECT_EQ(records_saved, total_veh);
    EXPECT_EQ(report().size(), 6u * total_veh);
    EXPECT_EQ(platform::lasting_note(), "");
}

TEST_F(run, ReportThatTakesEveryRecordCountsThemAll) {
    start(hms(10, 0, 0), 2, 30);
    play();
    EXPECT_GT(total_veh, 1);
    EXPECT_EQ(records_saved, total_veh);
    EXPECT_EQ(platform::lasting_note(), "");
}

// ---- Arrivals -------------------------------------------------------------------------------

struct lane_case {
    int no_veh, no_veh2, lane;
};

class lane_choice : public ::testing::TestWithParam<lane_case> {};

TEST_P(lane_choice, ShorterQueueFirstPumpOneOnATie) {
    const lane_case& c = GetParam();
    EXPECT_EQ(arrival_lane(c.no_veh, c.no_veh2), c.lane);
}

INSTANTIATE_TEST_SUITE_P(counts, lane_choice,
                         ::testing::Values(lane_case{0, 0, 1}, lane_case{1, 0, 2},
                                           lane_case{1, 1, 1}, lane_case{2, 1, 2},
                                           lane_case{3, 5, 1}, lane_case{5, 4, 2},
                                           lane_case{5, 5, 0}, lane_case{4, 4, 1},
                                           lane_case{0, 5, 1}, lane_case{5, 0, 2}));

// Where the first vehicle's picture ends on its lane after the run: it came in the first pass
// if it has moved a pixel in every pass.
TEST_F(run, FirstVehicleComesInTheFirstPass) {
    const int width[3][3] = {{81, 88, 0}, {109, 106, 104}, {98, 103, 105}};
    for (int pumps : {1, 2}) {
        SCOPED_TRACE(pumps);
        reset_station();
        start(hms(10, 0, 0), pumps, 100, 9);
        int kind = pc::rand() % 3;
        int picture = pc::rand() % (kind == bike ? 2 : 3);
        pc::srand(9);
        key_after(1);
        std::uint64_t first = headless::service_count();
        play();
        // Every service point of the run is one loop test; the last one saw the key.
        auto passes = static_cast<int>(headless::service_count() - first - 1);
        ASSERT_GT(passes, 100);
        int right_edge = 0;
        for (int x = 0; x < 800; ++x) {
            if (headless::pixel(x, 120 + 30) != 0) right_edge = x;
        }
        EXPECT_EQ(right_edge, passes + width[kind][picture] - 1);
        EXPECT_NE(headless::pixel(1, 120 + 30), 0) << "first drawn at column 1";
        EXPECT_EQ(headless::pixel(0, 120 + 30), 0);
        EXPECT_EQ(total_veh, 0);
        EXPECT_EQ(no_veh, 0) << "deleted at the end";
    }
}

// A full queue turns the arriving vehicle away: nothing is made or logged, and the gap to the
// next arrival is drawn as usual.
TEST_F(run, FullQueueTurnsArrivalsAway) {
    for (int pumps : {1, 2}) {
        SCOPED_TRACE(pumps);
        reset_station();
        start(hms(10, 0, 0), pumps, 100, 5, offpeak_hour);
        const std::int16_t places[5] = {551, 440, 330, 220, 110};
        std::vector<const vehicle*> queued;
        auto fill = [&](vehicle** Q, std::int16_t& count, int row) {
            for (int j = 0; j < 5; ++j) {
                Q[j] = new fourwheeler1(row);
                Q[j]->xpos = places[j];
                queued.push_back(Q[j]);
            }
            count = 5;
        };
        fill(Q1, no_veh, 120);
        fill_veh_present = 1;
        fill_time = clock_add(run_clock(), 1000);
        if (pumps == 2) {
            fill(Q2, no_veh2, 330);
            fill_veh_present2 = 1;
            fill_time2 = clock_add(run_clock(), 1000);
        }
        // Arrivals at 0 and after each off-peak gap of 15 to 19 s; the run ends halfway
        // through the fourth gap.
        pc::srand(5);
        int gaps[4];
        for (int& g : gaps) g = pc::rand() % 5 + 15;
        double end = gaps[0] + gaps[1] + gaps[2] + gaps[3] / 2.0;
        pc::srand(5);

        headless::wait(end - 0.5);
        headless::call([&] {
            std::vector<const vehicle*> now(Q1, Q1 + no_veh);
            now.insert(now.end(), Q2, Q2 + no_veh2);
            EXPECT_EQ(now, queued) << "a vehicle was let in";
        });
        key_after(0.5);
        play();

        // Four arrivals, each of which drew its gap and nothing else.
        int after_run = pc::rand();
        pc::srand(5);
        for (int i = 0; i < 4; ++i) pc::rand();
        EXPECT_EQ(after_run, pc::rand());
        EXPECT_EQ(total_veh, 0);
        EXPECT_EQ(no_veh, 0);
        EXPECT_EQ(no_veh2, 0);
    }
}

TEST_F(run, KeyEndsTheRunAfterThePassAndStaysUnread) {
    start(hms(10, 0, 0), 1, 800);
    key_after(20);
    play();
    EXPECT_GT(Options::tank_capacity, 0);
    EXPECT_NEAR(headless::now() - hms(10, 0, 0), 20, 0.1);
    EXPECT_NE(pc::kbhit(), 0) << "the key was read";
    EXPECT_EQ(no_veh, 0);
}

// ---- The run as it goes: a look at every pass -----------------------------------------------

struct lane_look {
    int count = 0;
    int fill_present = 0;
    int depart_present = 0;
    const vehicle* head = nullptr;
    float head_fuel = 0;
    std::int16_t service_end = 0;
    int black_to = -1; // last black column of the pane's progress bar
};

struct look {
    std::uint64_t pass = 0;
    double seconds = 0; // since the run began
    std::int16_t clock = 0;
    int total = 0;
    int tank = 0;
    lane_look lane[2];
};

lane_look look_at_lane(vehicle* const* Q, int count, int fill_present, int depart_present,
                       std::int16_t service_end, int track_left) {
    lane_look l;
    l.service_end = service_end;
    l.count = count;
    l.fill_present = fill_present;
    l.depart_present = depart_present;
    if (count > 0) {
        l.head = Q[0];
        l.head_fuel = Q[0]->fuel_consumed;
    }
    for (int x = track_left; x <= track_left + 200; ++x) {
        if (headless::pixel(x, 577) == 0) l.black_to = x;
    }
    return l;
}

// Everything the checks below need, at every pass of the run.
class observer {
  public:
    explicit observer(double seconds) {
        start_pass_ = headless::service_count();
        for (int i = 1; i <= seconds * pass_rate; ++i) {
            headless::wait(1.0 / pass_rate);
            headless::call([this] { take(); });
        }
    }
    const std::vector<look>& looks() const { return looks_; }

  private:
    void take() {
        look k;
        k.pass = headless::service_count() - start_pass_;
        k.seconds = static_cast<double>(k.pass) / pass_rate;
        k.clock = run_clock();
        k.total = total_veh;
        k.tank = Options::tank_capacity;
        k.lane[0] = look_at_lane(Q1, no_veh, fill_veh_present, depart_veh_present, fill_time, 30);
        k.lane[1] =
            look_at_lane(Q2, no_veh2, fill_veh_present2, depart_veh_present2, fill_time2, 555);
        looks_.push_back(k);
        // The exit area is cleared as soon as a leaving vehicle has gone.
        if (looks_.size() >= 2) {
            const look& before = looks_[looks_.size() - 2];
            for (int l = 0; l < 2; ++l) {
                if (before.lane[l].depart_present == 1 && k.lane[l].depart_present == 0) {
                    int row = l == 0 ? 120 : 330;
                    int lit = 0;
                    for (int y = row; y <= row + 68; ++y) {
                        for (int x = 690; x <= 799; ++x) lit += headless::pixel(x, y) != 0;
                    }
                    EXPECT_EQ(lit, 0) << "exit area of lane " << l + 1 << " at " << k.seconds;
                }
            }
        }
    }

    std::uint64_t start_pass_ = 0;
    std::vector<look> looks_;
};

int arrived(const look& k) {
    return k.total + k.lane[0].count - k.lane[0].fill_present + k.lane[1].count -
           k.lane[1].fill_present;
}

struct timing_case {
    const char* name;
    int clock_seconds;
    int pumps;
};

class timing : public run, public ::testing::WithParamInterface<timing_case> {};

// Arrivals keep their gaps, services last their litres, the panes are refreshed every second
// and leaving vehicles clear the road: at any time of day, across the clock's jump at
// 09:05:56 and across midnight.
void check_timing(const std::vector<look>& looks, int pumps) {
    std::vector<double> arrival_at;
    std::size_t started[2] = {0, 0}; // the look at which the service under way started
    int services_ended = 0;
    for (std::size_t i = 1; i < looks.size(); ++i) {
        const look& a = looks[i - 1];
        const look& b = looks[i];
        ASSERT_EQ(b.pass, a.pass + 1) << "a look was missed";
        int new_arrivals = arrived(b) - arrived(a);
        ASSERT_GE(new_arrivals, 0);
        ASSERT_LE(new_arrivals, 1) << "vehicles flooded in at " << b.seconds;
        if (new_arrivals == 1) {
            arrival_at.push_back(b.seconds);
            if (pumps == 2) {
                // The lane it joined, from the counts before the pass.
                int joined = 0;
                for (int l = 0; l < 2; ++l) {
                    int ended = a.lane[l].fill_present == 1 && b.lane[l].fill_present == 0;
                    if (b.lane[l].count - a.lane[l].count + ended == 1) joined = l + 1;
                }
                EXPECT_EQ(joined, arrival_lane(a.lane[0].count, a.lane[1].count))
                    << "counts " << a.lane[0].count << "," << a.lane[1].count << " at "
                    << b.seconds;
            }
        }
        for (int l = 0; l < pumps; ++l) {
            const lane_look& la = a.lane[l];
            const lane_look& lb = b.lane[l];
            EXPECT_LE(lb.count, 5);
            if (la.fill_present == 0 && lb.fill_present == 1) started[l] = i;
            // A service seen from its start lasts its litres in clock seconds.
            if (la.fill_present == 1 && lb.fill_present == 0 && started[l] > 0) {
                ++services_ended;
                double litres = looks[started[l]].lane[l].head_fuel;
                double lasted = b.seconds - looks[started[l]].seconds;
                EXPECT_GE(lasted, litres - 1.5) << "lane " << l + 1 << " at " << b.seconds;
                EXPECT_LE(lasted, litres + 0.05) << "lane " << l + 1 << " at " << b.seconds;
            }
            // The pane shows the service time left, at most a second late.
            if (lb.fill_present == 1 && started[l] > 0 &&
                b.seconds - looks[started[l]].seconds > 1.1) {
                int left = std::max<int>(0, clock_add(lb.service_end, -b.clock));
                int track_left = l == 0 ? 30 : 555;
                int shown = (lb.black_to - track_left) / 8;
                EXPECT_TRUE(shown == left || shown == left + 1)
                    << "lane " << l + 1 << " pane shows " << shown << " s left, not " << left
                    << ", at " << b.seconds;
            }
        }
    }
    ASSERT_GE(arrival_at.size(), 10u);
    for (std::size_t i = 1; i < arrival_at.size(); ++i) {
        double gap = arrival_at[i] - arrival_at[i - 1];
        // Five clock seconds at least, counted in whole seconds (and the last second
        // before midnight is short).
        EXPECT_GE(gap, 3.7) << "arrival " << i << " at " << arrival_at[i];
        if (pumps == 2) {
            EXPECT_LE(gap, 9.05) << "arrival " << i << " at " << arrival_at[i];
        }
    }
    if (pumps == 2) {
        EXPECT_LE(looks.back().seconds - arrival_at.back(), 9.05) << "arrivals stopped";
    }
    EXPECT_GE(services_ended, 8);
}

TEST_P(timing, ArrivalsServicesAndRefreshesKeepTime) {
    const timing_case& c = GetParam();
    constexpr double run_seconds = 150;
    start(c.clock_seconds, c.pumps, 800, 11);
    observer watch(run_seconds);
    key_after(0.5);
    play();
    ASSERT_GT(watch.looks().size(), run_seconds * pass_rate - 5);
    check_timing(watch.looks(), c.pumps);
}

INSTANTIATE_TEST_SUITE_P(
    times_of_day, timing,
    ::testing::Values(timing_case{"morning_one_pump", hms(10, 0, 0), 1},
                      timing_case{"morning_two_pumps", hms(10, 0, 0), 2},
                      timing_case{"jump_at_090556_one_pump", hms(9, 4, 50), 1},
                      timing_case{"jump_at_090556_two_pumps", hms(9, 4, 50), 2},
                      timing_case{"minus_one_to_zero_two_pumps", hms(18, 10, 50), 2},
                      timing_case{"midnight_one_pump", hms(23, 58, 50), 1},
                      timing_case{"midnight_two_pumps", hms(23, 58, 50), 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A pass that comes late, after the moment of the next refresh has gone by (as a long pass on
// a slow machine does), still refreshes the panes, and they go on being refreshed every second.
TEST_F(run, RefreshCatchesUpAfterALatePass) {
    for (int pumps : {1, 2}) {
        SCOPED_TRACE(pumps);
        reset_station();
        start(hms(10, 0, 0), pumps, 800, 11);
        headless::wait(20);
        headless::call([] { refresh_time = sign_extend(clock_add(run_clock(), -3)); });
        observer watch(100);
        key_after(0.5);
        play();
        check_timing(watch.looks(), pumps);
    }
}

TEST_F(run, WaitingClockStartsWhereTheVehicleFirstStands) {
    start(hms(10, 0, 0), 1, 800, 3);
    std::map<const vehicle*, std::int16_t> stood_at;
    std::vector<std::pair<std::int16_t, std::int16_t>> waited; // logged, seen
    std::int16_t last_total = 0;
    for (int i = 1; i <= 200 * pass_rate; ++i) {
        headless::wait(1.0 / pass_rate);
        headless::call([&] {
            std::int16_t now = run_clock();
            for (int j = 0; j < no_veh; ++j) {
                const vehicle* v = Q1[j];
                bool in_service = j == 0 && fill_veh_present == 1;
                if (v->wait_flag == 1 && !in_service && stood_at.count(v) == 0) {
                    // At a place behind the pump (it may have been moved up in that pass).
                    EXPECT_TRUE(v->xpos == 440 || v->xpos == 330 || v->xpos == 220 ||
                                v->xpos == 110)
                        << "started waiting at " << v->xpos;
                    EXPECT_LE(std::abs(clock_add(now, -static_cast<std::int16_t>(v->wait_start))),
                              1);
                    stood_at[v] = static_cast<std::int16_t>(v->wait_start);
                }
            }
            if (total_veh != last_total) {
                const vehicle* v = Q1[0];
                std::int16_t seen = v->wait_flag ? clock_add(now, -stood_at[v]) : 0;
                waited.push_back({rec.waiting_time, seen});
                stood_at.erase(v);
                last_total = total_veh;
            }
        });
    }
    key_after(0.5);
    play();
    ASSERT_GE(waited.size(), 10u);
    int stood = 0;
    for (auto [logged, seen] : waited) {
        EXPECT_LE(std::abs(logged - seen), 1) << logged << " vs " << seen;
        stood += logged > 0;
    }
    EXPECT_GE(stood, 5) << "a single pump at peak hour makes vehicles wait";
}

TEST_F(run, TwoPumpRunScreen) {
    start(hms(10, 0, 0), 2, 800, 4);
    std::string png = std::string(FUELSIM_BINARY_DIR) + "/two_pump_run.png";
    headless::wait(42);
    headless::shot(png);
    headless::call([] {
        // Both lanes have vehicles, the panes and the totals are drawn.
        EXPECT_GT(no_veh + no_veh2, 1);
        EXPECT_GT(total_veh, 2);
    });
    key_after(1);
    play();
    EXPECT_TRUE(fs::exists(png));
}

} // namespace
