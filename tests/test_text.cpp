// Text in the 8 x 8 font and the stroked fonts, placed to the pixel.
#include "platform/headless/screen256.h"
#include "platform/machine/graphics.h"
#include "platform/machine/screen.h"
#include "tests/support/file_contents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::screen;

std::uint8_t px(int x, int y) {
    return screen().pixels[y * 800 + x];
}

struct box {
    int left = 800, top = 600, right = -1, bottom = -1;
    int count = 0;
};

// The extent of the pixels of `color`.
box extent(int color) {
    box b;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            if (px(x, y) != color) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
            ++b.count;
        }
    }
    return b;
}

class Text : public ::testing::Test {
  protected:
    void SetUp() override { headless::start_graphics(); }
    void TearDown() override { closegraph(); }
};

// The screen of a text drawn at the top-left corner (x, y) in the 8 x 8 font at size 1.
std::vector<std::uint8_t> reference(int x, int y, const char* s, int color, int background) {
    platform::reset_screen();
    screen().pixels.fill(static_cast<std::uint8_t>(background));
    setcolor(color);
    outtextxy(x, y, s);
    return {screen().pixels.begin(), screen().pixels.end()};
}

std::vector<std::uint8_t> pixels() {
    return {screen().pixels.begin(), screen().pixels.end()};
}

TEST_F(Text, ButtonCaptionIsCentredOnItsButton) {
    // A button (160, 550, 260, 570): its caption centred on (210, 560), 32 x 8 pixels.
    const auto expected = reference(194, 556, "Next", 0, 7);
    platform::reset_screen();
    screen().pixels.fill(7);
    setcolor(0);
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    settextstyle(14, HORIZ_DIR, 2);
    outtextxy(210, 560, "Next");
    EXPECT_EQ(pixels(), expected);
    const box b = extent(0);
    EXPECT_EQ(b.left, 194); // the N's left stem
    EXPECT_EQ(b.top, 556);
    EXPECT_LE(b.right, 225);
    EXPECT_LE(b.bottom, 563);
    // Pressed: one pixel right and down.
    platform::reset_screen();
    screen().pixels.fill(7);
    setcolor(0);
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    outtextxy(211, 561, "Next");
    EXPECT_EQ(extent(0).left, 195);
    EXPECT_EQ(extent(0).top, 557);
}

TEST_F(Text, LeftTopTextStartsAtThePointWithTransparentBackground) {
    screen().pixels.fill(7);
    setcolor(15);
    outtextxy(15, 15, "\xDB");
    const box b = extent(15);
    EXPECT_EQ(b.left, 15);
    EXPECT_EQ(b.top, 15);
    EXPECT_EQ(b.right, 22);
    EXPECT_EQ(b.bottom, 22);
    EXPECT_EQ(b.count, 64);
    // Only the glyph's own pixels are drawn; the rest keeps its colour.
    setcolor(0);
    outtextxy(100, 100, "A");
    const box a = extent(0);
    EXPECT_EQ(a.count + extent(7).count + 64, 800 * 600);
    EXPECT_EQ(px(100, 100), 7); // the A's top-left corner is blank
}

TEST_F(Text, CodePageTrianglesPointTheirWay) {
    setcolor(1);
    outtextxy(0, 0, "\x10");   // right-pointing
    outtextxy(100, 0, "\x11"); // left-pointing
    auto column = [](int x) {
        int n = 0;
        for (int y = 0; y < 8; ++y) n += px(x, y) == 1 ? 1 : 0;
        return n;
    };
    EXPECT_GT(column(0), column(5));
    EXPECT_GT(column(106), column(101));
}

TEST_F(Text, FontNumbersAboveTenGiveThe8x8FontAtSizeOne) {
    settextstyle(14, VERT_DIR, 2);
    textsettingstype t{};
    gettextsettings(&t);
    EXPECT_EQ(t.font, DEFAULT_FONT);
    EXPECT_EQ(t.charsize, 1);
    EXPECT_EQ(t.direction, VERT_DIR);
    settextstyle(14, HORIZ_DIR, 2);
    EXPECT_EQ(textwidth("Next"), 32);
    EXPECT_EQ(textheight("Next"), 8);
}

TEST_F(Text, SizeScalesEachPixel) {
    setcolor(3);
    outtextxy(10, 10, "W");
    const auto small = pixels();
    platform::reset_screen();
    setcolor(3);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 3);
    EXPECT_EQ(textwidth("WW"), 48);
    outtextxy(100, 100, "W");
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(px(100 + x, 100 + y), small[(10 + y / 3) * 800 + 10 + x / 3])
                << x << "," << y;
}

TEST_F(Text, JustificationPlacesTheBoxAroundThePoint) {
    struct justification {
        int horiz, vert, left, top;
    };
    // "MW" is 16 x 8; the point is (400, 300).
    const justification cases[] = {
        {LEFT_TEXT, TOP_TEXT, 400, 300},      {CENTER_TEXT, TOP_TEXT, 392, 300},
        {RIGHT_TEXT, TOP_TEXT, 384, 300},     {LEFT_TEXT, CENTER_TEXT, 400, 296},
        {CENTER_TEXT, CENTER_TEXT, 392, 296}, {RIGHT_TEXT, BOTTOM_TEXT, 384, 292},
    };
    const auto expected_at = [](int x, int y) { return reference(x, y, "MW", 5, 0); };
    for (const auto& c : cases) {
        const auto expected = expected_at(c.left, c.top);
        platform::reset_screen();
        setcolor(5);
        settextjustify(c.horiz, c.vert);
        outtextxy(400, 300, "MW");
        EXPECT_EQ(pixels(), expected) << c.horiz << "," << c.vert;
    }
}

TEST_F(Text, VerticalTextIsTurnedAnticlockwise) {
    setcolor(5);
    outtextxy(100, 100, "Fig");
    const auto horizontal = pixels();
    // Text-space pixel (u, v) of the 24 x 8 text, drawn vertically from (x, y), lands at
    // (x + v, y - u): the text reads upwards from row y, tops of the letters on column x.
    const auto check = [&](int x, int y) {
        int n = 0;
        for (int v = 0; v < 8; ++v) {
            for (int u = 0; u < 24; ++u) {
                const bool on = horizontal[(100 + v) * 800 + 100 + u] == 5;
                EXPECT_EQ(px(x + v, y - u) == 5, on) << u << "," << v;
                n += on ? 1 : 0;
            }
        }
        EXPECT_EQ(extent(5).count, n);
    };
    struct justification {
        int horiz, vert, x, y;
    };
    // The point is (300, 200); the text is 24 long and 8 across.
    const justification cases[] = {
        {LEFT_TEXT, TOP_TEXT, 300, 200},
        {CENTER_TEXT, CENTER_TEXT, 296, 212},
        {RIGHT_TEXT, BOTTOM_TEXT, 292, 224},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.horiz);
        platform::reset_screen();
        setcolor(5);
        settextstyle(DEFAULT_FONT, VERT_DIR, 1);
        settextjustify(c.horiz, c.vert);
        outtextxy(300, 200, "Fig");
        check(c.x, c.y);
    }
}

// ---- Stroked fonts -----------------------------------------------------------------------------

TEST_F(Text, SmallFontAtSizeFourHasCapitalsAboutSevenPixelsTall) {
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    textsettingstype t{};
    gettextsettings(&t);
    EXPECT_EQ(t.font, SMALL_FONT);
    EXPECT_EQ(t.charsize, 4);
    setcolor(0);
    screen().pixels.fill(7);
    outtextxy(265, 139, "HEP");
    const box b = extent(0);
    EXPECT_GE(b.bottom - b.top + 1, 7);
    EXPECT_LE(b.bottom - b.top + 1, 8);
    EXPECT_GE(b.top, 139);
    EXPECT_LE(b.top, 141);
    EXPECT_GE(b.left, 265);
    EXPECT_LE(b.left, 268);
    EXPECT_NEAR(b.right - 265, textwidth("HEP"), 3);
    // Strokes in the drawing colour only, background untouched.
    EXPECT_EQ(b.count + extent(7).count, 800 * 600);
}

TEST_F(Text, TriplexVerticalCaptionReadsUpwards) {
    screen().pixels.fill(3);
    settextstyle(TRIPLEX_FONT, VERT_DIR, 1);
    setcolor(0);
    outtextxy(30, 300, "Litres");
    const box b = extent(0);
    const int w = textwidth("Litres");
    const int h = textheight("Litres");
    EXPECT_GT(w, 25);
    EXPECT_LT(w, 60);
    EXPECT_GE(h, 8);
    EXPECT_LE(h, 14);
    // Taller than wide, rising from row 300 with the letters' tops on column 30
    // (descenders may hang right of the text's height).
    EXPECT_GT(b.bottom - b.top, b.right - b.left);
    EXPECT_GE(b.left, 30);
    EXPECT_LE(b.left, 33);
    EXPECT_LE(b.bottom, 300);
    EXPECT_GE(b.bottom, 296); // the L's stem starts the text
    EXPECT_GE(b.top, 300 - w);
}

TEST_F(Text, FullBlocksBackTheStrokedCaption) {
    // The options dialog's group captions: eight 0xDB in colour 7 hide the frame behind.
    screen().pixels.fill(7);
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    setcolor(8);
    line(180, 120, 450, 120);
    setcolor(7);
    outtextxy(189, 114, "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB");
    setcolor(0);
    outtextxy(191, 114, "Pumps");
    const box caption = extent(0);
    for (int x = caption.left; x <= caption.right; ++x) EXPECT_NE(px(x, 120), 8) << x;
    EXPECT_EQ(px(185, 120), 8);
    EXPECT_EQ(px(189, 120), 7);
}

TEST(TextFallback, MissingFontFileGivesThe8x8FontAtSizeOne) {
    headless::start();
    const auto dir =
        std::filesystem::temp_directory_path() / ("fuelsim-nofonts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    int gd = DETECT;
    int gm = 0;
    initgraph(&gd, &gm, dir.c_str());
    for (int font : {SMALL_FONT, TRIPLEX_FONT}) {
        for (int direction : {HORIZ_DIR, VERT_DIR}) {
            const auto expected = [&] {
                platform::reset_screen();
                setcolor(15);
                settextstyle(DEFAULT_FONT, direction, 1);
                outtextxy(100, 100, "Pumps");
                return std::vector<std::uint8_t>(screen().pixels.begin(), screen().pixels.end());
            }();
            platform::reset_screen();
            setcolor(15);
            settextstyle(font, direction, 4);
            textsettingstype t{};
            gettextsettings(&t);
            EXPECT_EQ(t.font, DEFAULT_FONT);
            EXPECT_EQ(t.charsize, 1);
            EXPECT_EQ(t.direction, direction);
            outtextxy(100, 100, "Pumps");
            EXPECT_GT(std::count(expected.begin(), expected.end(), 15), 40);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), screen().pixels.begin()))
                << font << "," << direction;
        }
    }
    closegraph();
    // The system's own directory name finds the installed fonts again.
    initgraph(&gd, &gm, "c:\\gfx");
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    textsettingstype t{};
    gettextsettings(&t);
    EXPECT_EQ(t.font, SMALL_FONT);
    closegraph();
    std::filesystem::remove_all(dir);
}

// A font directory of the test's own, removed afterwards.
struct font_dir {
    std::filesystem::path path;
    explicit font_dir(const std::string& name)
        : path(std::filesystem::temp_directory_path() /
               ("fuelsim-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~font_dir() { std::filesystem::remove_all(path); }
    void write(const std::string& file, const std::string& content) const {
        std::ofstream(path / file, std::ios::binary) << content;
    }
};

std::vector<std::uint8_t> draw_caption(const char* dir, int font) {
    headless::start();
    int gd = DETECT;
    int gm = 0;
    initgraph(&gd, &gm, dir);
    setcolor(15);
    settextstyle(font, HORIZ_DIR, 4);
    outtextxy(100, 100, "Moderate Hour");
    closegraph();
    return {screen().pixels.begin(), screen().pixels.end()};
}

TEST(TextFiles, WrappedFontLinesReadTheSameAndBrokenFilesFallBack) {
    const std::string data =
        std::getenv("FUELSIM_DATA") != nullptr ? std::getenv("FUELSIM_DATA") : "";
    ASSERT_FALSE(data.empty());
    const auto installed = draw_caption("c:\\gfx", SMALL_FONT);

    // The same font with every glyph wrapped at 72 columns.
    std::istringstream lines(file_contents(data + "/futural.jhf"));
    std::string wrapped;
    for (std::string line; std::getline(lines, line);) {
        for (std::size_t at = 0; at < line.size(); at += 72) wrapped += line.substr(at, 72) + "\n";
    }
    ASSERT_NE(wrapped.size(), file_contents(data + "/futural.jhf").size());
    font_dir dir("wrapped");
    dir.write("futural.jhf", wrapped);
    dir.write("rowmant.jhf", "this is not a font\n");
    EXPECT_EQ(draw_caption(dir.path.c_str(), SMALL_FONT), installed);

    // A file that does not parse, and one cut short, give the 8 x 8 font at size 1, and say so.
    const auto fallback = draw_caption(dir.path.c_str(), DEFAULT_FONT + 14);
    EXPECT_NE(installed, fallback);
    testing::internal::CaptureStderr();
    EXPECT_EQ(draw_caption(dir.path.c_str(), TRIPLEX_FONT), fallback);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fuelsim: cannot use the font " +
                                                          (dir.path / "rowmant.jhf").string() +
                                                          ": not a stroked font\n");
    font_dir cut("cut");
    cut.write("futural.jhf", wrapped.substr(0, wrapped.size() / 2 + 7));
    testing::internal::CaptureStderr();
    EXPECT_EQ(draw_caption(cut.path.c_str(), SMALL_FONT), fallback);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fuelsim: cannot use the font " +
                                                          (cut.path / "futural.jhf").string() +
                                                          ": not a stroked font\n");
    // A glyph narrower than nothing (its right bearing left of its left one, here the space's
    // "JZ" turned round) makes no font either: text measured less than nothing draws nowhere.
    std::string turned = file_contents(data + "/futural.jhf");
    ASSERT_EQ(turned.substr(8, 2), "JZ");
    std::swap(turned[8], turned[9]);
    font_dir narrow("narrow");
    narrow.write("futural.jhf", turned);
    testing::internal::CaptureStderr();
    EXPECT_EQ(draw_caption(narrow.path.c_str(), SMALL_FONT), fallback);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fuelsim: cannot use the font " +
                                                          (narrow.path / "futural.jhf").string() +
                                                          ": not a stroked font\n");
}

// Files that are not fonts at all: each is refused at once with its name and why, never waited
// on or read without end, and the 8 x 8 font stands in.
TEST(TextFiles, OnlyARegularFileOfAFontsSizeIsReadAsAFont) {
    const std::string data =
        std::getenv("FUELSIM_DATA") != nullptr ? std::getenv("FUELSIM_DATA") : "";
    ASSERT_FALSE(data.empty());
    std::string oversized = file_contents(data + "/futural.jhf");
    ASSERT_GT(oversized.size(), 1000u);
    while (oversized.size() <= (1u << 20)) oversized += oversized; // still glyph after glyph
    font_dir lone("lone");
    ASSERT_EQ(::mkfifo((lone.path / "fifo").c_str(), 0600), 0);
    namespace fs = std::filesystem;
    struct refused {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    const refused cases[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file but a FIFO"},
        {"a link to a FIFO", [&](const fs::path& p) { fs::create_symlink(lone.path / "fifo", p); },
         "not a regular file but a FIFO"},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "not a regular file but a device"},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); },
         "not a regular file but a directory"},
        {"a link to a directory",
         [&](const fs::path& p) { fs::create_directory_symlink(lone.path, p); },
         "not a regular file but a directory"},
        {"larger than any font",
         [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << oversized; },
         std::to_string(oversized.size()) + " bytes, larger than any font (at most 1048576)"},
    };
    const auto fallback = draw_caption(lone.path.c_str(), DEFAULT_FONT + 14);
    int n = 0;
    for (const auto& c : cases) {
        // A directory of each case's own: a font is read once per directory.
        font_dir dir("refused-" + std::to_string(++n));
        const fs::path font = dir.path / "futural.jhf";
        c.make(font);
        testing::internal::CaptureStderr();
        auto drawn = std::async(std::launch::async,
                                [&] { return draw_caption(dir.path.c_str(), SMALL_FONT); });
        if (drawn.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << c.what << ": the font is still being read after 60 s";
            // A reader waiting on the FIFO gets its end of file.
            ::close(::open(font.c_str(), O_WRONLY | O_NONBLOCK));
        }
        EXPECT_EQ(drawn.get(), fallback) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "fuelsim: cannot use the font " + font.string() + ": " + c.reason + "\n")
            << c.what;
    }
}

} // namespace
