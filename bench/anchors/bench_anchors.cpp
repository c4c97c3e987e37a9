// Where the drawing library stands: the same work done by fuelsim and by general 2D libraries
// (pixman, cairo, SDL2) and plain C library calls, in one process, so that the figures are
// comparable. Every pair first checks that both draw the same pixels, or (cairo's strokes,
// which are placed by other rules) counts the pixels where they differ: the "differing"
// counter. A pair that would compare different work stops with an error instead.
//
// Built only with -DFUELSIM_ANCHORS=ON (`FUELSIM_ANCHORS=ON ./build.sh deps` installs pixman
// and cairo); run build/bench/anchors/bench_anchors.
#include "../stroked_font.h"
#include "platform/machine/graphics.h"
#include "platform/machine/palette_frame.h"
#include "platform/machine/screen.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int W = platform::screen_width;
constexpr int H = platform::screen_height;

// The one shared screen, on which fuelsim's drawing, pixman and the plain copies all write. Each
// benchmark therefore prepares it for itself and relies on nothing an earlier one left there.
std::uint8_t* screen_bytes() {
    return platform::screen().pixels.data();
}

// The screen's rows as 32-bit words, as pixman addresses them (800 bytes: 200 words a row).
std::uint32_t* screen_words() {
    return reinterpret_cast<std::uint32_t*>(screen_bytes());
}

// ---- The whole-screen fill ---------------------------------------------------------------------

void BM_Fill_fuelsim(benchmark::State& state) {
    platform::reset_screen();
    int color = 0;
    for (auto _ : state) {
        setfillstyle(SOLID_FILL, ++color & 0xFF);
        bar(0, 0, W - 1, H - 1);
        // Makes the compiler treat memory as read here, so the drawing of a pass cannot be dropped
        // as overwritten by the next.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Fill_fuelsim)->Unit(benchmark::kMicrosecond);

void BM_Fill_pixman(benchmark::State& state) {
    platform::reset_screen();
    std::vector<std::uint8_t> ours(screen_bytes(), screen_bytes() + W * H);
    setfillstyle(SOLID_FILL, 77);
    bar(0, 0, W - 1, H - 1);
    ours.assign(screen_bytes(), screen_bytes() + W * H);
    platform::reset_screen();
    // pixman_fill takes its stride in 32-bit words, hence W / 4, and a filler that already repeats
    // the 8-bit pixel: 77 is 0x4D, so the word is 0x4D4D4D4D.
    pixman_fill(screen_words(), W / 4, 8, 0, 0, W, H, 77 * 0x01010101U);
    if (!std::equal(ours.begin(), ours.end(), screen_bytes())) {
        state.SkipWithError("pixman's fill differs from bar()'s");
        return;
    }
    std::uint32_t color = 0;
    for (auto _ : state) {
        // Masked before the multiplication, so the product fits a word: 255 gives 0xFFFFFFFF, and
        // the next pass starts again at 0.
        color = (color + 1) & 0xFF;
        pixman_fill(screen_words(), W / 4, 8, 0, 0, W, H, color * 0x01010101U);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Fill_pixman)->Unit(benchmark::kMicrosecond);

void BM_Fill_memset(benchmark::State& state) {
    int color = 0;
    for (auto _ : state) {
        std::memset(screen_bytes(), ++color & 0xFF, W * H);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Fill_memset)->Unit(benchmark::kMicrosecond);

// ---- The sprite copy: a 109 x 38 picture put one pixel further along --------------------------

constexpr int sprite_w = 109, sprite_h = 38;
// pixman's rows are whole words: the sprite's rows padded to 112 bytes.
constexpr int sprite_stride = 112;

struct sprite {
    std::vector<unsigned char> picture; // getimage's layout
    std::vector<std::uint32_t> padded;  // the same rows, word-aligned
};

// Draws a pattern in the screen's top left corner, captures it with getimage, then copies the
// captured rows into the padded form, so both forms hold the same pixels. The screen is reset at
// the end, which means callers must make the sprite before they draw anything they want to keep.
sprite make_sprite() {
    platform::reset_screen();
    // The colours run from 1 to 250 and are never 0: at x = 108, y = 37 the sum is 1237, which
    // leaves 237 and gives 238.
    for (int y = 0; y < sprite_h; ++y)
        for (int x = 0; x < sprite_w; ++x)
            screen_bytes()[y * W + x] = static_cast<std::uint8_t>(1 + (x * 7 + y * 13) % 250);
    sprite s;
    // getimage writes into the caller's buffer, so it must already have the size imagesize
    // reports.
    s.picture.resize(imagesize(0, 0, sprite_w - 1, sprite_h - 1));
    getimage(0, 0, sprite_w - 1, sprite_h - 1, s.picture.data());
    s.padded.assign(sprite_stride * sprite_h / 4, 0);
    auto* rows = reinterpret_cast<std::uint8_t*>(s.padded.data());
    // The picture's rows follow a 4-byte header with no padding between them, 109 bytes apart,
    // while the padded rows start 112 bytes apart. The last 3 bytes of each padded row stay 0.
    for (int y = 0; y < sprite_h; ++y)
        std::memcpy(rows + y * sprite_stride, s.picture.data() + 4 + y * sprite_w, sprite_w);
    platform::reset_screen();
    return s;
}

void BM_Sprite_fuelsim(benchmark::State& state) {
    const sprite s = make_sprite();
    int x = 0;
    for (auto _ : state) {
        putimage(x, 120, s.picture.data(), COPY_PUT);
        // x runs from 0 to 511 and wraps, so the right edge reaches at most 511 + 108 = 619 and
        // the sprite is never clipped.
        x = (x + 1) & 511;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Sprite_fuelsim);

// pixman copies 8-bit pixels as an a8 image composited with the source operator (its blt
// knows only 16- and 32-bit pixels).
void BM_Sprite_pixman(benchmark::State& state) {
    sprite s = make_sprite();
    putimage(33, 120, s.picture.data(), COPY_PUT);
    std::vector<std::uint8_t> ours(screen_bytes(), screen_bytes() + W * H);
    platform::reset_screen();
    // Here pixman takes the stride in bytes, unlike pixman_fill. The image borrows the sprite's
    // memory instead of copying it, so s must outlive it.
    pixman_image_t* from =
        pixman_image_create_bits(PIXMAN_a8, sprite_w, sprite_h, s.padded.data(), sprite_stride);
    pixman_image_t* to = pixman_image_create_bits(PIXMAN_a8, W, H, screen_words(), W);
    auto put = [&](int x) {
        pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, x, 120, sprite_w,
                                 sprite_h);
    };
    // The same place as the putimage above, which the comparison depends on. Since 33 is not a
    // multiple of 4, the copy is also checked at a place that is not word-aligned.
    put(33);
    if (!std::equal(ours.begin(), ours.end(), screen_bytes())) {
        state.SkipWithError("pixman's copy differs from putimage()'s");
    } else {
        int x = 0;
        for (auto _ : state) {
            put(x);
            x = (x + 1) & 511;
            benchmark::ClobberMemory();
        }
    }
    // Reached after a failed check as well, since the error branch does not return early.
    pixman_image_unref(to);
    pixman_image_unref(from);
}
BENCHMARK(BM_Sprite_pixman);

// The floor: one memcpy a row.
void BM_Sprite_memcpy(benchmark::State& state) {
    const sprite s = make_sprite();
    int x = 0;
    for (auto _ : state) {
        // Computes the address directly with no clipping, which holds only because x stays at or
        // below 511.
        std::uint8_t* to = screen_bytes() + 120 * W + x;
        const unsigned char* from = s.picture.data() + 4;
        for (int y = 0; y < sprite_h; ++y) std::memcpy(to + y * W, from + y * sprite_w, sprite_w);
        x = (x + 1) & 511;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Sprite_memcpy);

// ---- 1000 random 1-pixel lines ---------------------------------------------------------------

struct segment {
    int x1, y1, x2, y2;
};

// The generator is seeded afresh with the same number on each call, so fuelsim and cairo get
// identical lines. Both ends of the ranges are inclusive and lie on the screen, so no line needs
// clipping.
std::vector<segment> random_segments() {
    std::mt19937 gen(1000);
    std::uniform_int_distribution<int> x(0, W - 1), y(0, H - 1);
    std::vector<segment> lines(1000);
    // A braced list is evaluated from left to right, so the four draws always fall to x1, y1, x2,
    // y2 in that order.
    for (segment& l : lines) l = {x(gen), y(gen), x(gen), y(gen)};
    return lines;
}

void BM_Lines_fuelsim(benchmark::State& state) {
    platform::reset_screen();
    const auto lines = random_segments();
    setlinestyle(SOLID_LINE, 0xFFFF, NORM_WIDTH);
    int color = 0;
    for (auto _ : state) {
        setcolor(++color & 0xFF);
        for (const segment& l : lines) line(l.x1, l.y1, l.x2, l.y2);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Lines_fuelsim)->Unit(benchmark::kMicrosecond);

// An 8-bit coverage image that cairo draws into without antialiasing.
struct cairo_canvas {
    // The order of these members matters: the surface is made over the bytes, and the context over
    // the surface, as members are initialised in the order of declaration.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(W * H, 0);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(bytes.data(), CAIRO_FORMAT_A8, W, H, W);
    cairo_t* cr = cairo_create(surface);
    cairo_canvas() {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(cr, 1);
        // A square cap carries the stroke half a width beyond each end, so the end pixels are
        // covered too.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    }
    ~cairo_canvas() {
        // The context goes before the surface it draws on. The bytes are freed after this body,
        // once nothing points to them.
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // A copy would destroy the same cairo handles twice, and its surface would still point to the
    // first canvas's bytes.
    cairo_canvas(const cairo_canvas&) = delete;
    cairo_canvas& operator=(const cairo_canvas&) = delete;
};

// The pixels set in one image and not in the other.
double differing(const std::uint8_t* a, const std::uint8_t* b) {
    long n = 0;
    // Compares only set against unset: a screen pixel of colour 8 and a cairo coverage of 255
    // count as equal.
    for (int i = 0; i < W * H; ++i) n += (a[i] != 0) != (b[i] != 0) ? 1 : 0;
    return static_cast<double>(n);
}

void stroke_lines(cairo_t* cr, const std::vector<segment>& lines) {
    for (const segment& l : lines) {
        // Cairo's whole coordinates lie on the corners between pixels, so half a pixel is added to
        // reach the centre: pixel (3, 5) is the point (3.5, 5.5).
        cairo_move_to(cr, l.x1 + 0.5, l.y1 + 0.5);
        cairo_line_to(cr, l.x2 + 0.5, l.y2 + 0.5);
        cairo_stroke(cr);
    }
}

void BM_Lines_cairo(benchmark::State& state) {
    const auto lines = random_segments();
    platform::reset_screen();
    setcolor(1);
    for (const segment& l : lines) line(l.x1, l.y1, l.x2, l.y2);
    cairo_canvas canvas;
    stroke_lines(canvas.cr, lines);
    // Cairo may hold back drawing until a flush, so the bytes are read only after one.
    cairo_surface_flush(canvas.surface);
    state.counters["differing"] = differing(screen_bytes(), canvas.bytes.data());
    // The canvas is not cleared between passes; the difference was counted above, before these
    // repeated strokes.
    for (auto _ : state) {
        stroke_lines(canvas.cr, lines);
        cairo_surface_flush(canvas.surface);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Lines_cairo)->Unit(benchmark::kMicrosecond);

// ---- Stroked text: "Off-Peak Hour" in the small font at size 4 -------------------------------

// The strokes of the glyphs of a Hershey font file, as polylines in font units.
using polyline = std::vector<std::pair<int, int>>;
struct hershey_glyph {
    int left = 0, right = 0;
    std::vector<polyline> strokes;
};

// Reads one glyph after another: five characters that are passed over, three of a count, then that
// many pairs of characters. A file that cannot be opened yields an empty list, which the caller
// must check for.
std::vector<hershey_glyph> read_hershey(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<hershey_glyph> glyphs;
    std::size_t pos = 0;
    auto skip = [&] {
        while (pos < data.size() && (data[pos] == '\n' || data[pos] == '\r')) ++pos;
    };
    // Line breaks may fall inside a glyph's data, so they are skipped before each character.
    // Spaces are kept, since they carry meaning, and the end of the data gives -1.
    auto next = [&] {
        skip();
        return pos < data.size() ? static_cast<int>(static_cast<unsigned char>(data[pos++])) : -1;
    };
    for (skip(); pos + 8 <= data.size(); skip()) {
        const int count = std::atoi(data.substr(pos + 5, 3).c_str());
        pos += 8;
        hershey_glyph g;
        // Coordinates are letters measured from R as zero: M is -5 and W is 5. The first pair is
        // the glyph's left and right edges, and the count includes it, so the loop below starts at
        // 1.
        g.left = next() - 'R';
        g.right = next() - 'R';
        polyline stroke;
        for (int i = 1; i < count; ++i) {
            const int cx = next(), cy = next();
            // A space followed by R lifts the pen. It must be tested before the subtraction, or it
            // would become a point at (-50, 0).
            if (cx == ' ' && cy == 'R') {
                if (!stroke.empty()) g.strokes.push_back(stroke);
                stroke.clear();
                continue;
            }
            stroke.emplace_back(cx - 'R', cy - 'R');
        }
        // The last stroke has no pen lift after it, so it is stored here.
        if (!stroke.empty()) g.strokes.push_back(stroke);
        glyphs.push_back(g);
    }
    return glyphs;
}

constexpr const char* text_sample = "Off-Peak Hour";

bool use_small_font(benchmark::State& state) {
    return use_stroked_font(state, SMALL_FONT, HORIZ_DIR, 4,
                            "the small font's file is not in the data directory");
}

void BM_StrokedText_fuelsim(benchmark::State& state) {
    platform::reset_screen();
    if (!use_small_font(state)) return;
    setcolor(8);
    for (auto _ : state) {
        outtextxy(265, 294, text_sample);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StrokedText_fuelsim);

// The same glyphs' strokes at the same scale and place (the text's top at y, the small font's
// size 4 being 4 / 12 of a font unit a pixel), stroked by cairo one polyline at a time.
void stroke_text(cairo_t* cr, const std::vector<hershey_glyph>& glyphs, double x, double y,
                 double scale) {
    double pen = x;
    for (const char* c = text_sample; *c != '\0'; ++c) {
        // The glyphs follow the character codes from the space, 32, onwards: O is 79, so it is
        // glyph 47.
        const hershey_glyph& g = glyphs[static_cast<std::size_t>(*c - 32)];
        for (const polyline& s : g.strokes) {
            for (std::size_t i = 0; i < s.size(); ++i) {
                // The glyph's left edge is put at the pen. With left = -5 and a scale of 1/3, a
                // point at 1 lands 2 pixels to the right of it, plus the half pixel to the centre.
                const double px = pen + (s[i].first - g.left) * scale + 0.5;
                const double py = y + (s[i].second + 16) * scale + 0.5;
                if (i == 0) {
                    cairo_move_to(cr, px, py);
                } else {
                    cairo_line_to(cr, px, py);
                }
            }
            cairo_stroke(cr);
        }
        // The pen stays fractional between glyphs: one 10 units wide moves it 3.33 pixels, and
        // nothing is rounded along the way.
        pen += (g.right - g.left) * scale;
    }
}

void BM_StrokedText_cairo(benchmark::State& state) {
    platform::reset_screen();
    if (!use_small_font(state)) return;
    const auto glyphs = read_hershey(std::string(FUELSIM_DATA_DIR) + "/futural.jhf");
    // The 95 printable characters, 32 to 126, must all be there, as stroke_text indexes the list
    // without a check.
    if (glyphs.size() < 95) {
        state.SkipWithError("cannot read futural.jhf from the data directory");
        return;
    }
    setcolor(8);
    outtextxy(265, 294, text_sample);
    cairo_canvas canvas;
    // The 12.0 keeps the division from being one of integers, which would give 0.
    const double scale = 4 / 12.0;
    stroke_text(canvas.cr, glyphs, 265, 294, scale);
    cairo_surface_flush(canvas.surface);
    state.counters["differing"] = differing(screen_bytes(), canvas.bytes.data());
    for (auto _ : state) {
        stroke_text(canvas.cr, glyphs, 265, 294, scale);
        cairo_surface_flush(canvas.surface);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StrokedText_cairo);

// ---- The whole screen's colour indices to 32-bit pixels ------------------------------------

struct frame {
    std::array<std::uint32_t, 256> lut{};
    std::vector<std::uint32_t> out = std::vector<std::uint32_t>(W * H, 0);
    // Besides building the table, making a frame overwrites the shared screen with the test
    // pattern, so it must come before any conversion or comparison.
    frame() {
        std::array<std::uint8_t, 768> palette{};
        for (std::size_t i = 0; i < palette.size(); ++i)
            palette[i] = static_cast<std::uint8_t>((i * 5) % 64);
        platform::build_lut(palette.data(), lut.data());
        // The cast keeps the value modulo 256, and i / W shifts each row by one more: pixel 800,
        // the first of the second row, is 5601, stored as 225.
        for (int i = 0; i < W * H; ++i)
            screen_bytes()[i] = static_cast<std::uint8_t>(i * 7 + i / W);
    }
};

void BM_Convert_fuelsim(benchmark::State& state) {
    frame f;
    for (auto _ : state) {
        platform::convert_frame(screen_bytes(), f.lut.data(), f.out.data(), W * 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Convert_fuelsim)->Unit(benchmark::kMicrosecond);

// SDL's blit of an 8-bit surface with a palette onto an ARGB8888 one.
void BM_Convert_SDL2(benchmark::State& state) {
    frame f;
    // Both surfaces borrow their pixels, so freeing them leaves the screen and sdl_out alone, and
    // sdl_out must live until then.
    SDL_Surface* from =
        SDL_CreateRGBSurfaceWithFormatFrom(screen_bytes(), W, H, 8, W, SDL_PIXELFORMAT_INDEX8);
    std::vector<std::uint32_t> sdl_out(W * H, 0);
    SDL_Surface* to = SDL_CreateRGBSurfaceWithFormatFrom(sdl_out.data(), W, H, 32, W * 4,
                                                         SDL_PIXELFORMAT_ARGB8888);
    if (from == nullptr || to == nullptr) {
        state.SkipWithError("SDL cannot make the surfaces");
        return;
    }
    std::array<SDL_Color, 256> colours{};
    for (int i = 0; i < 256; ++i) {
        // Takes the table's entry apart as red, green and blue from bits 16, 8 and 0, so SDL's
        // palette holds the same colours: 0xFF112233 becomes 0x11, 0x22, 0x33.
        const std::uint32_t c = f.lut[static_cast<std::size_t>(i)];
        colours[static_cast<std::size_t>(i)] = {
            static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8), static_cast<Uint8>(c), 255};
    }
    SDL_SetPaletteColors(from->format->palette, colours.data(), 0, 256);
    // Without blending, the blit replaces the target's pixels instead of mixing with them.
    SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(from, nullptr, to, nullptr);
    platform::convert_frame(screen_bytes(), f.lut.data(), f.out.data(), W * 4);
    // Whole 32-bit pixels are compared, the top byte included, so the two must agree on alpha as
    // well as colour.
    if (sdl_out != f.out) {
        state.SkipWithError("SDL's pixels differ from convert_frame's");
    } else {
        for (auto _ : state) {
            SDL_BlitSurface(from, nullptr, to, nullptr);
            benchmark::ClobberMemory();
        }
    }
    SDL_FreeSurface(to);
    SDL_FreeSurface(from);
}
BENCHMARK(BM_Convert_SDL2)->Unit(benchmark::kMicrosecond);

} // namespace
