// Scripts name the station's buttons: `click options.start` and `move menu.close` are the clicks
// and moves at the points of the table of button places, once the program has named them.
#include "kz_places.h"
#include "platform/headless/headless_machine.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/pc.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

namespace md = platform::mouse_driver;

// A script file of this test process's own (ctest runs the cases side by side).
std::string script_path() {
    return (std::filesystem::temp_directory_path() /
            ("fuelsim_test_names_" + std::to_string(getpid()) + ".script"))
        .string();
}

std::string write_script(const std::string& text) {
    std::ofstream(script_path()) << text;
    return script_path();
}

// The names as the program hands them over before it loads a script.
void name_the_station() {
    std::vector<headless::named_point> names;
    for (const button_place* b : places::all) names.push_back({b->name, b->x, b->y});
    headless::name_places(std::move(names));
}

// The pointer and the buttons at every service point while the script plays.
using trace = std::vector<std::tuple<int, int, int>>;
trace played(const std::string& text) {
    headless::config cfg;
    headless::load_script(write_script(text), cfg);
    headless::start(cfg);
    trace seen;
    while (!headless::script_done()) {
        pc::kbhit();
        seen.emplace_back(md::pointer_x(), md::pointer_y(), md::buttons());
    }
    return seen;
}

// The message of a refused script, or "" when it is taken.
std::string refusal(const std::string& text) {
    headless::config cfg;
    headless::start(cfg);
    try {
        headless::load_script(write_script(text), cfg);
    } catch (const headless::script_failure& e) {
        return e.what();
    }
    return "";
}

// Each case leaves the machine with no names and no script file.
class Names : public ::testing::Test {
  protected:
    void TearDown() override {
        headless::name_places({});
        std::filesystem::remove(script_path());
    }
};

class ScriptNames : public Names {
  protected:
    void SetUp() override { name_the_station(); }
};

TEST_F(ScriptNames, EveryButtonIsClickedAndReachedAtItsPoint) {
    for (const button_place* b : places::all) {
        SCOPED_TRACE(b->name);
        const std::string at = std::to_string(b->x) + " " + std::to_string(b->y);
        EXPECT_EQ(played(std::string("click ") + b->name + "\nwait 0.1\n"),
                  played("click " + at + "\nwait 0.1\n"));
        EXPECT_EQ(played(std::string("move ") + b->name + "\n"), played("move " + at + "\n"));
    }
}

TEST_F(ScriptNames, NamesAndNumbersMixInOneScript) {
    trace seen = played("move 10 20\nclick notice.ok\nmove menu.close\n");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::make_tuple(places::menu_close.x, places::menu_close.y, 0));
}

TEST_F(ScriptNames, AnUnknownNameIsAMalformedLineAndQueuesNothing) {
    struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"click options.begin", "click wants X Y or the name of a place, not \"options.begin\""},
        {"move Options.Start", "move wants X Y or the name of a place, not \"Options.Start\""},
        {"click options", "click wants X Y or the name of a place, not \"options\""},
        {"click 205", "click wants X Y or the name of a place, not \"205\""},
        {"click options.start 1", "x must be a whole number from 0 to 799, not \"options.start\""},
        {"click", "click takes 1 or 2 arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string message = refusal(std::string("# first\nmove 5 5\n") + c.line + "\n");
        EXPECT_NE(message.find(script_path() + ":3: "), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_TRUE(headless::script_done());
    }
}

TEST_F(Names, WithoutNamesOnlyCoordinatesAreTaken) {
    EXPECT_NE(refusal("click options.start\n").find("not \"options.start\""), std::string::npos);
    EXPECT_EQ(refusal("click 205 380\n"), "");
}

TEST_F(Names, NamingAgainReplacesTheNames) {
    headless::name_places({{"here", 1, 2}});
    headless::name_places({{"there", 3, 4}});
    EXPECT_NE(refusal("move here\n"), "");
    EXPECT_EQ(played("move there\n").back(), std::make_tuple(3, 4, 0));
}

} // namespace
