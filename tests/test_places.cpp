// The station's table of button places: every name once, every click point on its button,
// and every row in the one-a-line form that the shell checks and the page's tests read.
#include "kz_places.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>

namespace {

bool is_option(const button_place& b) {
    return b.x1 == b.x2 && b.y1 == b.y2;
}

TEST(Places, NamesAreUniqueAndDotted) {
    std::set<std::string> seen;
    for (const button_place* b : places::all) {
        const std::string name = b->name;
        EXPECT_TRUE(std::regex_match(name, std::regex("[a-z]+\\.[a-z]+"))) << name;
        EXPECT_TRUE(seen.insert(name).second) << name << " names two buttons";
    }
}

TEST(Places, EveryClickPointIsOnItsButton) {
    for (const button_place* b : places::all) {
        SCOPED_TRACE(b->name);
        if (is_option(*b)) {
            // An option button is a circle: a hand clicks near its centre.
            EXPECT_LE(std::hypot(b->x - b->x1, b->y - b->y1), 4.0);
        } else {
            EXPECT_LT(b->x1, b->x2);
            EXPECT_LT(b->y1, b->y2);
            EXPECT_TRUE(b->x1 <= b->x && b->x <= b->x2) << "x " << b->x;
            EXPECT_TRUE(b->y1 <= b->y && b->y <= b->y2) << "y " << b->y;
        }
        EXPECT_TRUE(0 <= b->x && b->x < 800 && 0 <= b->y && b->y < 600);
    }
}

// What the readers outside C++ see (tests/support/check_common.sh, tests/browser/page.py): the
// header's lines that look like rows. They must be the table's rows, every one, as it has them.
TEST(Places, EveryRowIsOneLineThatTheOtherReadersFind) {
    std::ifstream header(FUELSIM_SOURCE_DIR "/src/kz_places.h");
    ASSERT_TRUE(header) << "cannot read src/kz_places.h";
    const std::string number = ", *(\\d+)";
    const std::regex row("^inline constexpr button_place [a-z_]+ *\\{\"([a-z.]+)\"" + number +
                         number + number + number + number + number + "\\};.*");
    std::size_t rows = 0;
    for (std::string line; std::getline(header, line);) {
        if (line.find("inline constexpr button_place ") != 0) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, row)) << "not a row of one line: " << line;
        ASSERT_LT(rows, std::size(places::all)) << "a row that places::all lacks: " << line;
        const button_place& b = *places::all[rows++];
        EXPECT_EQ(m[1], b.name) << "places::all is not in the order of the rows";
        const int read[] = {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                            std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7])};
        const int held[] = {b.x1, b.y1, b.x2, b.y2, b.x, b.y};
        for (std::size_t i = 0; i < std::size(held); ++i) EXPECT_EQ(read[i], held[i]) << b.name;
    }
    EXPECT_EQ(rows, std::size(places::all));
}

} // namespace
