// Text: the built-in 8 x 8 font and the stroked fonts read from the font directory, in two
// directions and nine justifications.
#include "platform/machine/text.h"

#include "platform/machine/data_file.h"
#include "platform/machine/graphics.h"
#include "platform/machine/host.h"
#include "platform/machine/raster.h"
#include "platform/machine/screen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace platform::text {

namespace {
std::string& font_dir_storage() {
    static std::string dir;
    return dir;
}
} // namespace

void set_font_dir(const std::string& dir) {
    font_dir_storage() = dir;
}

const std::string& font_dir() {
    const std::string& dir = font_dir_storage();
    return dir.empty() ? platform::data_dir() : dir;
}

namespace {

// ---- Stroked fonts -----------------------------------------------------------------------------

// One glyph of a stroked font: its bearings and its strokes, each a polyline, in font units
// (x to the right and y downwards, both relative to the glyph's centre).
struct glyph {
    int left = 0;
    int right = 0;
    std::vector<std::vector<std::pair<int, int>>> strokes;
    // The same points in one run, as drawing wants them: x from the left bearing, y from the
    // top of the em square. Each line joins points[i] and points[i + 1] for i in lines; a
    // stroke of one point is a dot.
    std::vector<std::pair<int, int>> points;
    std::vector<std::uint32_t> lines;
    std::vector<std::uint32_t> dots;
    // For the scale last drawn at: each point's x times the scale, and its row in pixels (the
    // rounded y times the scale). Text is drawn at one scale many times over.
    mutable double cached_scale = 0;
    mutable std::vector<double> scaled_x;
    mutable std::vector<long long> rows;
    // Their extremes: rounding keeps the order, so the extreme points stay the extremes.
    mutable double scaled_x_min = 0, scaled_x_max = 0;
    mutable long long row_min = 0, row_max = 0;
};

// Glyphs for the codes 32 to 127.
struct stroked_font {
    std::vector<glyph> glyphs;
};

constexpr int first_code = 32;
// The text box of a stroked font runs from the top of the em square (16 units above the
// centre line) to the baseline (9 units below it); descenders hang below the box.
constexpr int em_top = -16;
constexpr int baseline = 9;
constexpr std::size_t printable_codes = 95; // 32 to 126

// Reads a font in the Hershey text format: each glyph is a five-character number, a
// three-character count of coordinate pairs (the bearings included), the left and right
// bearings and then the pairs, each coordinate a character offset from 'R'; " R" lifts the
// pen. Long glyphs wrap onto further lines, so line breaks inside a glyph are skipped.
std::optional<stroked_font> parse_font(const std::string& data) {
    stroked_font font;
    std::size_t pos = 0;
    auto skip_breaks = [&] {
        while (pos < data.size() && (data[pos] == '\n' || data[pos] == '\r')) ++pos;
    };
    auto next_char = [&]() -> int {
        skip_breaks();
        return pos < data.size() ? static_cast<unsigned char>(data[pos++]) : -1;
    };
    while (true) {
        skip_breaks();
        if (pos >= data.size()) break;
        if (data.size() - pos < 8) return std::nullopt;
        const std::string count_field = data.substr(pos + 5, 3);
        pos += 8;
        int count = 0;
        try {
            count = std::stoi(count_field);
        } catch (...) {
            return std::nullopt;
        }
        if (count < 1) return std::nullopt;
        glyph g;
        const int l = next_char();
        const int r = next_char();
        if (l < 0 || r < 0) return std::nullopt;
        g.left = l - 'R';
        g.right = r - 'R';
        // A glyph whose right bearing lies left of its left one would be narrower than nothing.
        if (g.right < g.left) return std::nullopt;
        std::vector<std::pair<int, int>> stroke;
        for (int i = 1; i < count; ++i) {
            const int cx = next_char();
            const int cy = next_char();
            if (cx < 0 || cy < 0) return std::nullopt;
            if (cx == ' ' && cy == 'R') {
                if (!stroke.empty()) g.strokes.push_back(std::move(stroke));
                stroke.clear();
                continue;
            }
            stroke.emplace_back(cx - 'R', cy - 'R');
        }
        if (!stroke.empty()) g.strokes.push_back(std::move(stroke));
        for (const auto& st : g.strokes) {
            const auto first = static_cast<std::uint32_t>(g.points.size());
            for (const auto& [gx, gy] : st) g.points.emplace_back(gx - g.left, gy - em_top);
            if (st.size() == 1) g.dots.push_back(first);
            for (std::uint32_t i = 1; i < st.size(); ++i) g.lines.push_back(first + i - 1);
        }
        font.glyphs.push_back(std::move(g));
    }
    // A file cut short is as unreadable as a missing one: every printable code needs a glyph.
    if (font.glyphs.size() < printable_codes) return std::nullopt;
    return font;
}

const char* font_file(int font) {
    switch (font) {
    case TRIPLEX_FONT: return "rowmant.jhf";
    case SMALL_FONT: return "futural.jhf";
    default: return nullptr;
    }
}

// The largest font file there is holds under 16 KB; anything far larger is not a font, and
// would only be read into memory to be found so.
constexpr std::uintmax_t largest_font_file = 1 << 20;

// A font file that is there but cannot be used is told with its name; a missing one is not (a
// font directory may well hold no fonts). Either way the 8 x 8 font stands in.
std::optional<stroked_font> read_font(const std::string& path) {
    std::string error;
    std::optional<stroked_font> font;
    if (auto content = read_data_file(path, largest_font_file, "font", error)) {
        font = parse_font(*content);
        if (!font) error = "not a stroked font";
    }
    if (!font && !is_missing(error))
        std::fprintf(stderr, "fuelsim: cannot use the font %s: %s\n", path.c_str(), error.c_str());
    return font;
}

// Each font file is read once per directory; a file that cannot be read is remembered too.
// Every outtextxy asks again, so the last answer for each font is kept at hand.
struct font_store {
    struct last_lookup {
        std::string dir;
        const stroked_font* result = nullptr;
        bool valid = false;
    };
    last_lookup last[SMALL_FONT + 1];
    std::map<std::string, std::optional<stroked_font>> by_path;
};

font_store& fonts_read() {
    static font_store store;
    return store;
}

const stroked_font* load_font(int font) {
    const char* file = font_file(font);
    if (file == nullptr) return nullptr;
    font_store& store = fonts_read();
    font_store::last_lookup& recent = store.last[font];
    if (recent.valid && recent.dir == font_dir()) return recent.result;
    const std::string path = font_dir() + "/" + file;
    auto it = store.by_path.find(path);
    if (it == store.by_path.end()) {
        it = store.by_path.emplace(path, read_font(path)).first;
    }
    recent.dir = font_dir();
    recent.result = it->second ? &*it->second : nullptr;
    recent.valid = true;
    return recent.result;
}

} // namespace

void forget_fonts() {
    fonts_read() = font_store{};
}

namespace {

// Font units per pixel at size 1. The small font at size 4 gives capitals (21 units) 7
// pixels tall; the triplex font at size 1 gives them about 9.
double stroke_scale(int font, int size) {
    return font == SMALL_FONT ? size / 12.0 : size * 0.45;
}

// The full block (0xDB), which the fonts lack, is drawn as a solid cell half an em wide,
// so that it can serve as a backing behind text as it does in the 8 x 8 font.
constexpr unsigned char full_block = 0xDB;
constexpr int block_width = 16;

// ---- Rounding and strokes ----------------------------------------------------------------------

// The nearest whole number, halves away from zero: std::llround without the library call. The
// fraction x - trunc(x) is exact in binary floating point, so the result is the same for every
// value the text code meets (|x| < 2^62).
inline long long round_half_away(double x) {
    const auto t = static_cast<long long>(x);
    const double f = x - static_cast<double>(t);
    // Without branches: which way a point rounds is as good as random.
    return t + static_cast<long long>(f >= 0.5) - static_cast<long long>(f <= -0.5);
}

// One stroke segment, a one-pixel line from (x1, y1) to (x2, y2) with exactly the pixels of
// raster::thin_line: along the major axis (x when |dx| >= |dy|), step i lands on the minor
// offset floor((2 i |dminor| + n) / 2n), n = |dmajor|, and only the steps whose major coordinate
// is on the screen are walked. The offset is carried from step to step (a remainder in 64
// bits) instead of divided anew. Glyph segments are at most a few hundred pixels long; an
// absurdly long one (a font file's wild coordinates) goes to thin_line itself.
void stroke_segment(long long x1, long long y1, long long x2, long long y2, std::uint8_t color) {
    const long long dx = x2 - x1;
    const long long dy = y2 - y1;
    const long long adx = dx < 0 ? -dx : dx;
    const long long ady = dy < 0 ? -dy : dy;
    constexpr long long longest = 1LL << 24;
    if (adx > longest || ady > longest) {
        raster::thin_line(x1, y1, x2, y2, color);
        return;
    }
    const bool x_major = adx >= ady;
    const long long major0 = x_major ? x1 : y1;
    const long long minor0 = x_major ? y1 : x1;
    const long long n = x_major ? adx : ady;
    const long long a = x_major ? ady : adx;
    const long long major_step = (x_major ? dx : dy) < 0 ? -1 : 1;
    const long long minor_step = (x_major ? dy : dx) < 0 ? -1 : 1;
    const long long limit = (x_major ? screen_width : screen_height) - 1;
    const long long minor_limit = (x_major ? screen_height : screen_width) - 1;
    const auto [lo, hi] = raster::steps_on_screen(major0, major_step, n, limit);
    if (lo > hi) return;
    if (n == 0) {
        raster::plot(x1, y1, color);
        return;
    }
    const long long two_n = 2 * n;
    long long offset = 0;
    long long rest = n;
    if (lo > 0) {                               // the line starts off the screen
        const long long start = 2 * lo * a + n; // lo <= n <= 2^24: no overflow
        offset = start / two_n;
        rest = start % two_n;
    }
    std::uint8_t* const pixels = screen().pixels.data();
    long long major = major0 + major_step * lo;
    for (long long i = lo; i <= hi; ++i, major += major_step) {
        const long long minor = minor0 + minor_step * offset;
        if (minor >= 0 && minor <= minor_limit) {
            if (x_major)
                pixels[minor * screen_width + major] = color;
            else
                pixels[major * screen_width + minor] = color;
        }
        rest += 2 * a;
        if (rest >= two_n) {
            rest -= two_n;
            ++offset;
        }
    }
}

// The pixels of every short line, |dx| and |dy| at most 3 (most strokes at small sizes): for
// each, the four screen offsets from its start that the walk above visits, the last repeated
// where a line has fewer pixels (writing a pixel twice changes nothing).
constexpr int short_reach = 3;
constexpr int short_pixels = short_reach + 1;
constexpr int short_side = 2 * short_reach + 1;

struct short_line {
    int offsets[short_pixels];
};

std::array<short_line, short_side * short_side> make_short_lines() {
    std::array<short_line, short_side * short_side> table{};
    for (int dy = -short_reach; dy <= short_reach; ++dy) {
        for (int dx = -short_reach; dx <= short_reach; ++dx) {
            const bool x_major = std::abs(dx) >= std::abs(dy);
            const int n = x_major ? std::abs(dx) : std::abs(dy);
            const int a = x_major ? std::abs(dy) : std::abs(dx);
            short_line& line = table[(dy + short_reach) * short_side + dx + short_reach];
            for (int i = 0; i < short_pixels; ++i) {
                const int k = std::min(i, n);
                const int offset = n == 0 ? 0 : (2 * k * a + n) / (2 * n);
                const int across = (x_major ? dy : dx) < 0 ? -offset : offset;
                const int ox = x_major ? (dx < 0 ? -k : k) : across;
                const int oy = x_major ? across : (dy < 0 ? -k : k);
                line.offsets[i] = oy * screen_width + ox;
            }
        }
    }
    return table;
}

// The same line when both ends are on the screen: nothing to clip, so a short line is four
// stores from the table and a longer one a run of index steps (one along the major axis each
// time, one across it when the remainder says so).
const std::array<short_line, short_side* short_side> short_lines = make_short_lines();

inline void stroke_segment_on_screen(std::uint8_t* pixels, long long x1, long long y1, long long x2,
                                     long long y2, std::uint8_t color) {
    const long long dx = x2 - x1;
    const long long dy = y2 - y1;
    const long long at = y1 * screen_width + x1;
    // Both within -3..3, tested without branches.
    const auto in_reach = [](long long d) {
        return static_cast<unsigned>(static_cast<unsigned long long>(d + short_reach) <=
                                     2 * short_reach);
    };
    if ((in_reach(dx) & in_reach(dy)) != 0) {
        const short_line& line = short_lines[static_cast<std::size_t>(
            (dy + short_reach) * short_side + dx + short_reach)];
        for (const int offset : line.offsets) pixels[at + offset] = color;
        return;
    }
    const long long adx = dx < 0 ? -dx : dx;
    const long long ady = dy < 0 ? -dy : dy;
    const bool x_major = adx >= ady;
    const long long n = x_major ? adx : ady;
    const long long two_a = 2 * (x_major ? ady : adx);
    const long long two_n = 2 * n;
    const long long step_x = dx < 0 ? -1 : 1;
    const long long step_y = dy < 0 ? -screen_width : screen_width;
    const long long along = x_major ? step_x : step_y;
    const long long across = x_major ? step_y : step_x;
    long long here = at;
    long long rest = n;
    for (long long i = 0; i <= n; ++i) {
        pixels[here] = color;
        rest += two_a;
        const long long turn = -static_cast<long long>(rest >= two_n); // all ones or zero
        rest -= two_n & turn;
        here += along + (across & turn);
    }
}

// ---- Layout ------------------------------------------------------------------------------------

// What outtextxy draws with: the 8 x 8 font (stroked == nullptr) at a whole-number size, or
// a stroked font at a scale.
struct face {
    const stroked_font* stroked = nullptr;
    int size = 1;
    double scale = 1;
};

face current_face() {
    const draw_state& st = screen().state;
    face f;
    if (st.font == TRIPLEX_FONT || st.font == SMALL_FONT) {
        f.stroked = load_font(st.font);
        if (f.stroked != nullptr) f.scale = stroke_scale(st.font, st.charsize);
        // Otherwise the fallback: the 8 x 8 font at size 1.
    } else {
        f.size = st.charsize;
    }
    return f;
}

const glyph* glyph_for(const stroked_font& font, unsigned char c) {
    const std::size_t index = c - first_code;
    if (c < first_code || index >= font.glyphs.size()) return nullptr;
    return &font.glyphs[index];
}

double advance(const stroked_font& font, unsigned char c) {
    if (c == full_block) return block_width;
    const glyph* g = glyph_for(font, c);
    if (g == nullptr) g = glyph_for(font, ' ');
    return g == nullptr ? 0 : g->right - g->left;
}

long long text_length(const face& f, const char* s) {
    const auto n = static_cast<long long>(std::strlen(s));
    if (f.stroked == nullptr) return n * 8 * f.size;
    double units = 0;
    for (const char* p = s; *p != '\0'; ++p)
        units += advance(*f.stroked, static_cast<unsigned char>(*p));
    return std::llround(units * f.scale);
}

long long text_height(const face& f) {
    if (f.stroked == nullptr) return 8LL * f.size;
    return std::llround((baseline - em_top) * f.scale);
}

// Places text-space points (u along the text, v across it, from the start of the text and
// the tops of its letters) on the screen. Vertical text is turned a quarter anticlockwise:
// it reads upwards, with the tops of the letters to the left.
struct placement {
    long long origin_x = 0; // where u = 0, v = 0 lands
    long long origin_y = 0;
    bool vertical = false;

    long long x(long long u, long long v) const { return vertical ? origin_x + v : origin_x + u; }
    long long y(long long u, long long v) const { return vertical ? origin_y - u : origin_y + v; }
};

// The justification follows the text, whatever its direction: the horizontal setting places
// the text along its reading direction (LEFT: it starts at the point; RIGHT: it ends just
// before it), the vertical one across it (TOP: the tops of the letters are at the point;
// BOTTOM: their bottoms are just before it). For vertical text, LEFT and TOP therefore put
// the first letter's top-left corner, as it reads, at the point: the text rises from y with
// the letters' tops on column x.
long long along_offset(long long length, int how) {
    switch (how) {
    case CENTER_TEXT: return length / 2;
    case RIGHT_TEXT: return length;
    default: return 0;
    }
}

long long across_offset(long long height, int how) {
    switch (how) {
    case TOP_TEXT: return 0;
    case CENTER_TEXT: return height / 2;
    default: return height; // BOTTOM_TEXT
    }
}

placement place(int x, int y, long long length, long long height) {
    const draw_state& st = screen().state;
    placement p;
    p.vertical = st.direction == VERT_DIR;
    const long long along = along_offset(length, st.horiz);
    const long long across = across_offset(height, st.vert);
    if (p.vertical) {
        p.origin_x = x - across;
        p.origin_y = y + along;
    } else {
        p.origin_x = x - along;
        p.origin_y = y - across;
    }
    return p;
}

// Where the text-space cell u0..u1 x v0..v1 lies on the screen: its least and greatest x and y.
struct screen_box {
    long long x0, x1, y0, y1;
};
inline screen_box box_of(const placement& p, long long u0, long long u1, long long v0,
                         long long v1) {
    const long long xa = p.x(u0, v0);
    const long long xb = p.x(u1, v1);
    const long long ya = p.y(u0, v0);
    const long long yb = p.y(u1, v1);
    return {std::min(xa, xb), std::max(xa, xb), std::min(ya, yb), std::max(ya, yb)};
}

// Whether any of the cell lies on the screen; a long text far off the screen then costs next
// to nothing.
inline bool cell_visible(const placement& p, long long u0, long long u1, long long v0,
                         long long v1) {
    const screen_box b = box_of(p, u0, u1, v0, v1);
    return b.x1 >= 0 && b.x0 < screen_width && b.y1 >= 0 && b.y0 < screen_height;
}

// Whether all of the box lies on the screen.
inline bool box_inside(const screen_box& b) {
    return b.x0 >= 0 && b.x1 < screen_width && b.y0 >= 0 && b.y1 < screen_height;
}

// The rows that a text's drawing may have changed: the union of the boxes it drew in.
struct row_span {
    long long top = std::numeric_limits<long long>::max();
    long long bottom = std::numeric_limits<long long>::min();
    long long left = std::numeric_limits<long long>::max();
    long long right = std::numeric_limits<long long>::min();
    void add(const screen_box& b) {
        top = std::min(top, b.y0);
        bottom = std::max(bottom, b.y1);
        left = std::min(left, b.x0);
        right = std::max(right, b.x1);
    }
};

// For each glyph row, the bytes of its set pixels (the leftmost pixel, the row's high bit, in
// the lowest byte, as eight pixels lie in memory).
constexpr auto byte_mask = [] {
    std::array<std::uint64_t, 256> masks{};
    for (int bits = 0; bits < 256; ++bits) {
        for (int gx = 0; gx < 8; ++gx) {
            if ((bits & (0x80 >> gx)) != 0) masks[bits] |= std::uint64_t{0xFF} << (8 * gx);
        }
    }
    return masks;
}();

void draw_bitmap_text(const placement& p, int size, const char* s, std::uint8_t color,
                      row_span& drawn) {
    // Text-space steps as steps in memory: u along the text, v across it.
    const long long du = p.vertical ? -static_cast<long long>(screen_width) : 1;
    const long long dv = p.vertical ? 1 : screen_width;
    std::uint8_t* const pixels = screen().pixels.data();
    long long u0 = 0;
    const long long cell = 8LL * size;
    for (const char* c = s; *c != '\0'; ++c, u0 += cell) {
        if (!cell_visible(p, u0, u0 + cell - 1, 0, cell - 1)) continue;
        const screen_box box = box_of(p, u0, u0 + cell - 1, 0, cell - 1);
        drawn.add(box);
        const unsigned char* rows = font8x8_glyphs + static_cast<unsigned char>(*c) * 8;
        const bool inside = box_inside(box);
        std::uint8_t* const corner =
            inside ? pixels + p.y(u0, 0) * screen_width + p.x(u0, 0) : nullptr;
        if (inside && size == 1 && !p.vertical) {
            // The common case: each glyph row is eight neighbouring bytes, written at once with
            // the set bits' bytes taken from the colour and the others kept.
            const std::uint64_t ink = 0x0101010101010101ULL * color;
            for (int gy = 0; gy < 8; ++gy) {
                std::uint8_t* const at = corner + gy * screen_width;
                const std::uint64_t mask = byte_mask[rows[gy]];
                std::uint64_t eight;
                std::memcpy(&eight, at, sizeof eight);
                eight = (eight & ~mask) | (ink & mask);
                std::memcpy(at, &eight, sizeof eight);
            }
            continue;
        }
        if (inside) {
            // A whole cell on the screen: only the set bits are visited, a row of them at a time.
            for (int gy = 0; gy < 8; ++gy) {
                for (unsigned bits = rows[gy]; bits != 0; bits &= bits - 1) {
                    const int gx = 7 - std::countr_zero(bits) % 8;
                    std::uint8_t* const dot = corner + (gx * du + gy * dv) * size;
                    for (int i = 0; i < size; ++i) {
                        for (int j = 0; j < size; ++j) dot[i * du + j * dv] = color;
                    }
                }
            }
            continue;
        }
        for (int gy = 0; gy < 8; ++gy) {
            for (int gx = 0; gx < 8; ++gx) {
                if ((rows[gy] & (0x80 >> gx)) == 0) continue;
                for (int i = 0; i < size; ++i) {
                    for (int j = 0; j < size; ++j) {
                        const long long u = u0 + gx * size + i;
                        const long long v = static_cast<long long>(gy) * size + j;
                        raster::plot(p.x(u, v), p.y(u, v), color);
                    }
                }
            }
        }
    }
}

void draw_block(const placement& p, double pen, double scale, long long height, std::uint8_t color,
                row_span& drawn) {
    const long long u0 = std::llround(pen);
    const long long u1 = std::llround(pen + block_width * scale);
    if (!cell_visible(p, u0, u1, 0, height)) return;
    drawn.add(box_of(p, u0, u1, 0, height));
    for (long long u = u0; u < u1; ++u) {
        for (long long v = 0; v < height; ++v) raster::plot(p.x(u, v), p.y(u, v), color);
    }
}

void draw_stroked_text(const placement& p, const stroked_font& font, double scale, long long height,
                       const char* s, std::uint8_t color, row_span& drawn) {
    // A glyph's points on the screen, reused from call to call.
    static std::vector<long long> xs;
    static std::vector<long long> ys;
    std::uint8_t* const pixels = screen().pixels.data();
    const bool vertical = p.vertical;
    const long long origin_x = p.origin_x;
    const long long origin_y = p.origin_y;
    double pen = 0;
    // (Font coordinates stay within 32 units of the glyph's centre.)
    const long long reach = round_half_away(64 * scale);
    for (const char* c = s; *c != '\0'; ++c) {
        const auto code = static_cast<unsigned char>(*c);
        if (code == full_block) {
            draw_block(p, pen, scale, height, color, drawn);
        } else if (const glyph* g = glyph_for(font, code);
                   g != nullptr && cell_visible(p, round_half_away(pen - 64 * scale),
                                                round_half_away(pen + 64 * scale), -reach, reach)) {
            // Every point is rounded and placed once, then the strokes join them.
            const std::size_t count = g->points.size();
            if (g->cached_scale != scale || g->scaled_x.size() != count) {
                g->scaled_x.resize(count);
                g->rows.resize(count);
                for (std::size_t i = 0; i < count; ++i) {
                    g->scaled_x[i] = g->points[i].first * scale;
                    g->rows[i] = round_half_away(g->points[i].second * scale);
                }
                if (count > 0) {
                    const auto [x0, x1] =
                        std::minmax_element(g->scaled_x.begin(), g->scaled_x.end());
                    const auto [r0, r1] = std::minmax_element(g->rows.begin(), g->rows.end());
                    g->scaled_x_min = *x0, g->scaled_x_max = *x1;
                    g->row_min = *r0, g->row_max = *r1;
                }
                g->cached_scale = scale;
            }
            if (xs.size() < count) {
                xs.resize(count);
                ys.resize(count);
            }
            long long* const x = xs.data();
            long long* const y = ys.data();
            const double* const scaled_x = g->scaled_x.data();
            const long long* const rows = g->rows.data();
            if (vertical) {
                for (std::size_t i = 0; i < count; ++i) {
                    const long long u = round_half_away(pen + scaled_x[i]);
                    x[i] = origin_x + rows[i];
                    y[i] = origin_y - u;
                }
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    x[i] = origin_x + round_half_away(pen + scaled_x[i]);
                    y[i] = origin_y + rows[i];
                }
            }
            // The box of all points holds every line between them.
            const screen_box box =
                box_of(p, round_half_away(pen + g->scaled_x_min),
                       round_half_away(pen + g->scaled_x_max), g->row_min, g->row_max);
            const bool inside = count > 0 && box_inside(box);
            if (count > 0) drawn.add(box);
            for (const std::uint32_t i : g->dots) raster::plot(x[i], y[i], color);
            if (inside) {
                for (const std::uint32_t i : g->lines)
                    stroke_segment_on_screen(pixels, x[i], y[i], x[i + 1], y[i + 1], color);
            } else {
                for (const std::uint32_t i : g->lines)
                    stroke_segment(x[i], y[i], x[i + 1], y[i + 1], color);
            }
        }
        pen += advance(font, code) * scale;
    }
}

} // namespace

} // namespace platform::text

using namespace platform::text;
using platform::screen;

// A font number above 10, an unknown font and a stroked font whose file cannot be read all
// give the 8 x 8 font at size 1, in the direction asked. Sizes are whole numbers 1 to 10.
void settextstyle(int font, int direction, int charsize) {
    auto& st = screen().state;
    st.direction = direction == VERT_DIR ? VERT_DIR : HORIZ_DIR;
    st.charsize = std::clamp(charsize, 1, 10);
    if (font == DEFAULT_FONT) {
        st.font = DEFAULT_FONT;
    } else if ((font == TRIPLEX_FONT || font == SMALL_FONT) && load_font(font) != nullptr) {
        st.font = font;
    } else {
        st.font = DEFAULT_FONT;
        st.charsize = 1;
    }
}

void settextjustify(int horiz, int vert) {
    auto& st = screen().state;
    st.horiz = horiz;
    st.vert = vert;
}

void gettextsettings(textsettingstype* texttypeinfo) {
    if (texttypeinfo == nullptr) return;
    const auto& st = screen().state;
    texttypeinfo->font = st.font;
    texttypeinfo->direction = st.direction;
    texttypeinfo->charsize = st.charsize;
    texttypeinfo->horiz = st.horiz;
    texttypeinfo->vert = st.vert;
}

void outtextxy(int x, int y, const char* textstring) {
    if (textstring == nullptr || !screen().drawing) return;
    const face f = current_face();
    const long long length = text_length(f, textstring);
    const long long height = text_height(f);
    const placement p = place(x, y, length, height);
    const auto color = static_cast<std::uint8_t>(screen().state.color);
    row_span drawn;
    if (f.stroked == nullptr) {
        draw_bitmap_text(p, f.size, textstring, color, drawn);
    } else {
        draw_stroked_text(p, *f.stroked, f.scale, height, textstring, color, drawn);
    }
    // Only where the text drew, so that a back end presents no more than changed.
    if (drawn.top <= drawn.bottom)
        platform::raster::touched(drawn.left, drawn.top, drawn.right, drawn.bottom);
}

int textwidth(const char* textstring) {
    if (textstring == nullptr) return 0;
    return static_cast<int>(text_length(current_face(), textstring));
}

int textheight(const char* /*textstring*/) {
    return static_cast<int>(text_height(current_face()));
}
