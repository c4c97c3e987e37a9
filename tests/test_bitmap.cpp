// The bitmap loader and the sprite cache: where the pixels land, what the colour registers
// take, and what happens to a picture file that is missing or short or to memory that runs out.
#include "tests/support/fixture.h"

#include "platform/machine/host.h"
#include "platform/machine/screen.h"

#include <algorithm>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

using namespace fixture;

// Allocation that can be made to fail, for the pictures' buffers. Forwards to the ordinary
// allocation otherwise, so that a sanitizer's own bookkeeping stays intact.
namespace {
// A positive value counts down to 0 as array allocations pass, and at 0 it stays there, so each
// later one fails too until a test sets it back. With 4, four allocations succeed and the fifth
// gets null.
int allocations_until_failure = -1; // -1: never fail
}

// This replaces the global operator for the whole test program, but only in its nothrow array
// form. Plain new and new[] are not counted, so the vectors and strings of the tests keep working
// while pictures are refused memory. Blocks come from the ordinary new[], so the ordinary delete[]
// releases them.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (allocations_until_failure == 0) return nullptr;
    if (allocations_until_failure > 0) --allocations_until_failure;
    // The function is noexcept, so a bad_alloc that got out would end the process; callers of this
    // form expect null instead.
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

class bitmap : public station_at_ten {
  protected:
    // The counter is global and outlives the test. A failed ASSERT returns early from a test body,
    // so the reset belongs here, where it still runs.
    void TearDown() override {
        allocations_until_failure = -1;
        station::TearDown();
    }
};

TEST_F(bitmap, FirstPixelByteLandsBottomLeftAndTheLastTopRight) {
    // The pixel data counts up from 1 byte by byte, so that each byte's place shows.
    auto counting = [](int x, int y) {
        // Rows are stored bottom first, so row 479 holds bytes 0 to 639 and (0, 478) is byte 640.
        // Since 251 does not divide 640, rows do not repeat: byte 640 gives 1 + 138 = 139, where
        // byte 0 gives 1. No value is 0, the colour of a blank screen.
        int byte = (479 - y) * 640 + x;
        return static_cast<std::uint8_t>(1 + byte % 251);
    };
    write_file("counting.bmp", make_bitmap(counting));
    drawbmp("counting.bmp", 0, 0);
    EXPECT_EQ(headless::pixel(0, 479), 1); // byte 0
    EXPECT_EQ(headless::pixel(1, 479), 2); // byte 1
    EXPECT_EQ(headless::pixel(0, 478), counting(0, 478));
    EXPECT_EQ(headless::pixel(639, 0), counting(639, 0)); // byte 307,199
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(headless::pixel(x, y), counting(x, y)) << x << "," << y;
    }
    // One column and one row past the picture must still be blank.
    EXPECT_EQ(headless::pixel(640, 0), 0);
    EXPECT_EQ(headless::pixel(0, 480), 0);
}

TEST_F(bitmap, LeftEdgeIsTwiceXpos) {
    // Only x is doubled: 35 puts the left edge at column 70 and the right one at 70 + 639 = 709,
    // while y = 55 gives rows 55 to 534.
    drawbmp("kz_cars.bmp", 35, 55);
    EXPECT_EQ(headless::pixel(70, 55), picture_pixel(0, 0));
    EXPECT_EQ(headless::pixel(709, 534), picture_pixel(639, 479));
    EXPECT_EQ(headless::pixel(70, 534), picture_pixel(0, 479));
    EXPECT_EQ(headless::pixel(709, 55), picture_pixel(639, 0));
    // The lines just outside the four edges are checked a little past the corners as well. Picture
    // pixels are never 0, so a single stray one shows here.
    for (int y = 50; y < 540; ++y) {
        EXPECT_EQ(headless::pixel(69, y), 0) << y;
        EXPECT_EQ(headless::pixel(710, y), 0) << y;
    }
    for (int x = 60; x < 720; ++x) {
        EXPECT_EQ(headless::pixel(x, 54), 0) << x;
        EXPECT_EQ(headless::pixel(x, 535), 0) << x;
    }
}

TEST_F(bitmap, PaletteTakesRedGreenBlueInSixBits) {
    auto colours = [](int i) {
        // The entries are in file order, blue, green, red, while the registers hold red first.
        // Entry 7 becomes 40 >> 2 = 10, 20 >> 2 = 5 and 10 >> 2 = 2; in entry 9 all three fall
        // below 4 and become 0. The fourth byte differs between entries and must not matter.
        if (i == 7) return colour_entry{10, 20, 40, 99};
        if (i == 8) return colour_entry{255, 255, 255, 0};
        if (i == 9) return colour_entry{3, 2, 1, 255};
        return picture_colour(i);
    };
    write_file("colours.bmp", make_bitmap(picture_pixel, colours));
    drawbmp("colours.bmp", 0, 0);
    const std::uint8_t* p = fixture::palette();
    EXPECT_EQ((std::array<int, 3>{p[21], p[22], p[23]}), (std::array<int, 3>{10, 5, 2}));
    EXPECT_EQ((std::array<int, 3>{p[24], p[25], p[26]}), (std::array<int, 3>{63, 63, 63}));
    EXPECT_EQ((std::array<int, 3>{p[27], p[28], p[29]}), (std::array<int, 3>{0, 0, 0}));
    for (int i = 10; i < 256; ++i) {
        colour_entry c = picture_colour(i);
        ASSERT_EQ(p[3 * i], c.red >> 2) << i;
        ASSERT_EQ(p[3 * i + 1], c.green >> 2) << i;
        ASSERT_EQ(p[3 * i + 2], c.blue >> 2) << i;
    }
}

TEST_F(bitmap, PixelsAreReadFrom1078WhateverTheHeaderSays) {
    // The claimed offsets fall on the colour table, inside the pixel data and far past the end of
    // the file.
    for (std::uint32_t claimed : {54u, 2000u, 0xFFFFFFFFu}) {
        write_file("offset.bmp", make_bitmap(picture_pixel, picture_colour, claimed));
        // Without this the picture of the round before would satisfy the checks.
        cleardevice();
        drawbmp("offset.bmp", 0, 0);
        EXPECT_EQ(headless::pixel(0, 479), picture_pixel(0, 479)) << claimed;
        EXPECT_EQ(headless::pixel(639, 0), picture_pixel(639, 0)) << claimed;
        EXPECT_EQ(headless::pixel(300, 200), picture_pixel(300, 200)) << claimed;
    }
}

// The edges are columns and rows of the picture file, and all four are inclusive.
struct sprite_case {
    const char* name;
    int index;
    int left, top, right, bottom;
};

// The pointer stays the property of vb. A name other than the first three gives the pump, for
// which the index is not used.
unsigned char* sprite_of(const sprite_case& c) {
    if (std::string(c.name) == "car") return vb.car[c.index];
    if (std::string(c.name) == "jeep") return vb.jeep[c.index];
    if (std::string(c.name) == "bike") return vb.bike[c.index];
    return vb.pump;
}

TEST_F(bitmap, NinePicturesAreCutFromTheirRectangles) {
    const sprite_case cases[] = {
        {"car", 0, 22, 15, 130, 52},    {"car", 1, 25, 60, 130, 97},
        {"car", 2, 22, 108, 125, 142},  {"jeep", 0, 175, 12, 272, 52},
        {"jeep", 1, 170, 55, 272, 105}, {"jeep", 2, 168, 120, 272, 170},
        {"bike", 0, 338, 16, 418, 77},  {"bike", 1, 335, 88, 422, 155},
        {"pump", 0, 482, 15, 512, 75},
    };
    vb.initveh();
    // The whole picture stays on the screen, with its palette.
    EXPECT_EQ(headless::pixel(0, 479), picture_pixel(0, 479));
    EXPECT_EQ(fixture::palette()[3 * 200], picture_colour(200).red >> 2);

    for (const sprite_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
        unsigned char* picture = sprite_of(c);
        ASSERT_NE(picture, nullptr);
        // Drawn on a blank screen, it shows exactly its rectangle of the file.
        cleardevice();
        putimage(100, 200, picture, COPY_PUT);
        // The 1 is added because both edges belong to the picture: car 0 spans columns 22 to 130
        // and rows 15 to 52, so it is 109 by 38.
        int w = c.right - c.left + 1;
        int h = c.bottom - c.top + 1;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(headless::pixel(100 + x, 200 + y), picture_pixel(c.left + x, c.top + y))
                    << x << "," << y;
            }
            // The column to the right, and after the loop the row below, must be blank, which
            // catches a cut that is too large.
            ASSERT_EQ(headless::pixel(100 + w, 200 + y), 0);
        }
        for (int x = 0; x < w; ++x) ASSERT_EQ(headless::pixel(100 + x, 200 + h), 0);
    }
}

TEST_F(bitmap, PumpPictureIs31By61) {
    vb.initveh();
    cleardevice();
    putimage(0, 0, vb.pump, COPY_PUT);
    // Columns 482 to 512 and rows 15 to 75 make 31 by 61, so (30, 60) is the last pixel and its
    // neighbours to the right and below are blank.
    EXPECT_NE(headless::pixel(30, 60), 0);
    EXPECT_EQ(headless::pixel(31, 60), 0);
    EXPECT_EQ(headless::pixel(30, 61), 0);
}

TEST_F(bitmap, SecondCutReplacesThePictures) {
    vb.initveh();
    vb.initveh(); // the first buffers are released, not lost (the leak checker would tell)
    EXPECT_NE(vb.bike[1], nullptr);
}

// The destructor runs on leaving the test body, with no picture ever cut; getting through it is
// part of the test.
TEST(sprite_cache, EmptyCacheIsDestroyedWithoutHarm) {
    vbitmaps empty{};
    EXPECT_EQ(empty.pump, nullptr);
}

// ---- Pictures that cannot be shown ----------------------------------------------------------

struct failure_case {
    // Also becomes the last part of the test's name, so it must be unique among the cases.
    const char* what;
    std::size_t file_bytes; // 0: no file at all
    // Text that must appear somewhere in the message, not the whole of it.
    const char* reason;
    bool zeros = false; // the file's bytes all 0, else a picture's cut or grown (with zeros)
};

class unshowable : public bitmap, public ::testing::WithParamInterface<failure_case> {};

TEST_P(unshowable, EndsTheProgramWithAMessageAndLeavesTheScreenAlone) {
    const failure_case& c = GetParam();
    if (c.file_bytes > 0) {
        std::vector<std::uint8_t> bytes = c.zeros ? std::vector<std::uint8_t>{} : make_bitmap();
        // Cuts a picture to size but never lengthens it. For the zero cases the vector is empty
        // and stays so; resize_file below then extends the file with zeros. A picture to be grown
        // is written whole, 308,278 bytes, and extended the same way.
        bytes.resize(std::min(c.file_bytes, bytes.size()));
        write_file("broken.bmp", bytes);
        fs::resize_file("broken.bmp", c.file_bytes); // sparse: a huge file costs no disk
    }
    setfillstyle(SOLID_FILL, 5);
    bar(0, 0, 799, 599);
    // A copy is needed, since palette() points into the live screen state.
    std::vector<std::uint8_t> palette_before(fixture::palette(), fixture::palette() + 768);

    testing::internal::CaptureStderr();
    // On the test machine the program's exit arrives as an exception, so the test process survives
    // it. If drawbmp simply returned, -1 would remain and fail the check.
    int status = -1;
    try {
        drawbmp("broken.bmp", 0, 0);
    } catch (const headless::exit_called& e) {
        status = e.status;
    }
    std::string message = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 2);
    EXPECT_NE(message.find("broken.bmp"), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    // Exactly one newline, so the message is a single line.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_FALSE(platform::screen().graphics_on) << "graphics mode was not left";
    // Nothing of the file was used.
    EXPECT_EQ(std::vector<std::uint8_t>(fixture::palette(), fixture::palette() + 768),
              palette_before);
}

// The sizes stop the file at different places: 54 + 512 leaves 128 of the 256 four-byte colour
// entries. The zeros of exactly bmp_size have the right length and can only be refused for their
// content.
INSTANTIATE_TEST_SUITE_P(
    files, unshowable,
    ::testing::Values(failure_case{"missing", 0, "No such file or directory"},
                      failure_case{"one byte short", bmp_size - 1, "end of file"},
                      failure_case{"header only", 54, "end of file"},
                      failure_case{"half the colours", 54 + 512, "end of file"},
                      failure_case{"zeros", bmp_size, "broken.bmp: not a 640 x 480 bitmap", true},
                      failure_case{"300 MB of zeros", 300u << 20,
                                   "broken.bmp: 314572800 bytes, larger than any picture (at "
                                   "most 1048576)",
                                   true},
                      failure_case{"a picture grown huge", 300u << 20, "314572800 bytes"}),
    [](const auto& info) {
        std::string name = info.param.what;
        // GoogleTest does not accept spaces in test names.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// A picture that is not found names the places tried and the setting that chooses the data
// directory; a FIFO of that name is refused, not waited on.
TEST_F(bitmap, PictureThatIsNotThereSaysWhereItLooked) {
    ASSERT_EQ(::mkfifo("fifo.bmp", 0600), 0);
    for (const char* name : {"nowhere.bmp", "fifo.bmp"}) {
        SCOPED_TRACE(name);
        // A refused picture leaves graphics mode, so each round has to enter it again.
        enter_graphics();
        // Opening a FIFO for reading can block until a writer comes, and none does here. The alarm
        // then ends the process after 20 seconds instead of letting the test hang.
        alarm(20);
        testing::internal::CaptureStderr();
        EXPECT_THROW(drawbmp(name, 0, 0), headless::exit_called);
        std::string message = testing::internal::GetCapturedStderr();
        // Cancelled at once, or it would go off during a later test.
        alarm(0);
        EXPECT_NE(message.find(std::string("cannot show ") + name + ": "), std::string::npos)
            << message;
        EXPECT_NE(message.find("the current directory"), std::string::npos) << message;
        EXPECT_NE(message.find("the data directory " + platform::data_dir()), std::string::npos)
            << message;
        EXPECT_NE(message.find("FUELSIM_DATA"), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
}

TEST_F(bitmap, ShortPictureDrawsNothing) {
    std::vector<std::uint8_t> bytes = make_bitmap();
    // The missing 640 bytes are the last row stored, which is the top row of the picture. A loader
    // that drew while reading would have shown 479 rows before meeting the end of the file.
    bytes.resize(bmp_size - 640);
    write_file("short.bmp", bytes);
    testing::internal::CaptureStderr();
    EXPECT_THROW(drawbmp("short.bmp", 0, 0), headless::exit_called);
    testing::internal::GetCapturedStderr();
    enter_graphics();
    for (int y = 0; y < 600; y += 7) {
        for (int x = 0; x < 800; x += 5) ASSERT_EQ(headless::pixel(x, y), 0);
    }
}

TEST_F(bitmap, PictureBufferThatCannotBeAllocatedEndsTheProgram) {
    // There are nine pictures, so with one counted allocation for each these values fail the
    // first, the fifth and the ninth.
    for (int fail_at : {0, 4, 8}) {
        SCOPED_TRACE(fail_at);
        enter_graphics();
        allocations_until_failure = fail_at;
        testing::internal::CaptureStderr();
        int status = -1;
        try {
            vb.initveh();
        } catch (const headless::exit_called& e) {
            status = e.status;
        }
        std::string message = testing::internal::GetCapturedStderr();
        allocations_until_failure = -1;
        EXPECT_EQ(status, 2);
        EXPECT_NE(message.find("kz_cars.bmp"), std::string::npos) << message;
        EXPECT_NE(message.find("memory"), std::string::npos) << message;
        EXPECT_FALSE(platform::screen().graphics_on);
        // No picture was cut into a missing buffer, and those after it were never made.
        EXPECT_EQ(vb.pump, nullptr);
    }
}

} // namespace
