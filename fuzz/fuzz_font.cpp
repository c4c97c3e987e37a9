// The stroked-font reader on any bytes: the bytes stand for both font files (the small font and
// the triplex font), read afresh for every input. Text in each font is then measured and drawn
// in both directions, at several sizes and justifications, at places on, at the edges of and
// beyond the screen. A font that cannot be read gives the 8 x 8 font; either way the text is
// drawn in its colour and no other.
#include "fuzz_machine.h"
#include "platform/machine/screen.h"
#include "platform/machine/text.h"

#include <algorithm>
#include <string>

namespace {

// Every code a font file may hold a glyph for, the full block the fonts lack, and codes past
// them.
std::string every_code() {
    std::string text;
    for (int c = 1; c < 256; ++c) text += static_cast<char>(c);
    return text;
}

constexpr int ink = 15;

// Text in one font: every code at the program's size in each justification, and a caption at
// the smallest, the program's and the largest size, in three justifications, at places on, at
// the edges of and beyond the screen.
void draw_everywhere(int font) {
    static const std::string codes = every_code();
    const int places[][2] = {{0, 0},    {400, 300}, {799, 599},  {-60, -40},
                             {790, 10}, {5, 590},   {-900, 300}, {400, 1200}};
    const int justifications[][2] = {
        {LEFT_TEXT, BOTTOM_TEXT}, {CENTER_TEXT, CENTER_TEXT}, {RIGHT_TEXT, TOP_TEXT}};
    for (int direction : {HORIZ_DIR, VERT_DIR}) {
        settextstyle(font, direction, 4);
        for (int horiz : {int{LEFT_TEXT}, int{CENTER_TEXT}, int{RIGHT_TEXT}}) {
            for (int vert : {int{BOTTOM_TEXT}, int{CENTER_TEXT}, int{TOP_TEXT}}) {
                settextjustify(horiz, vert);
                outtextxy(400, 300, codes.c_str());
            }
        }
        for (int size : {1, 4, 10}) {
            settextstyle(font, direction, size);
            if (textwidth(codes.c_str()) < 0 || textheight(codes.c_str()) < 0)
                fuzz::broken("text measured less than nothing");
            for (const auto& j : justifications) {
                settextjustify(j[0], j[1]);
                for (const auto& p : places) outtextxy(p[0], p[1], "Moderate Hour");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::in_work_directory here;
    // One file under both names: one write per input serves both fonts.
    fuzz::write_input_as({"futural.jhf", "rowmant.jhf"}, data, size);

    fuzz::start_machine(false);
    int driver = DETECT;
    int mode = 0;
    initgraph(&driver, &mode, "."); // the fonts of the work directory
    platform::text::forget_fonts();
    cleardevice();
    setcolor(ink);
    for (int font : {SMALL_FONT, TRIPLEX_FONT}) draw_everywhere(font);
    const auto& pixels = platform::screen().pixels;
    if (std::any_of(pixels.begin(), pixels.end(),
                    [](std::uint8_t p) { return p != 0 && p != ink; }))
        fuzz::broken("text drew in a colour other than its own");
    return 0;
}
