// Lines, outlines, filled shapes, the flood fill and pictures, all clipped to the screen.
#include "platform/machine/raster.h"

#include "platform/machine/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::raster {

std::uint8_t fill_color_for_row(int y) {
    const draw_state& st = screen().state;
    const auto color = static_cast<std::uint8_t>(st.fill_color);
    switch (st.fill_pattern) {
    case EMPTY_FILL: return 0;
    // Horizontal bands: of every eight rows, rows 0, 1, 4 and 5 (counted from the top of the
    // screen) take the fill colour and rows 2, 3, 6 and 7 colour 0.
    case LINE_FILL: return (y & 2) == 0 ? color : 0;
    default: return color;
    }
}

void fill_span(long long x1, long long x2, long long y) {
    if (y < 0 || y >= screen_height) return;
    if (x1 > x2) std::swap(x1, x2);
    x1 = std::max(x1, 0LL);
    x2 = std::min(x2, static_cast<long long>(screen_width - 1));
    if (x1 > x2) return;
    const int iy = static_cast<int>(y);
    std::memset(row(iy) + x1, fill_color_for_row(iy), static_cast<std::size_t>(x2 - x1 + 1));
}

namespace {

__extension__ typedef __int128 wide;

// Walks the line along its major axis, visiting only the steps whose major coordinate is on
// the screen. The minor coordinate of step i is i * |dminor| / |dmajor| rounded to the nearest
// pixel (halves away from the start), worked out directly for the first visible step and
// carried on from there as Bresenham's walk does, so clipping never shifts a pixel.
// `width` is 1 or 3: a thick line covers the neighbours across its major axis.
void walk_line(long long x1, long long y1, long long x2, long long y2, std::uint8_t color,
               int width) {
    const long long dx = x2 - x1;
    const long long dy = y2 - y1;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const long long major0 = x_major ? x1 : y1;
    const long long minor0 = x_major ? y1 : x1;
    const long long dmajor = x_major ? dx : dy;
    const long long dminor = x_major ? dy : dx;
    const long long n = std::llabs(dmajor);
    const long long major_step = dmajor < 0 ? -1 : 1;
    const long long minor_step = dminor < 0 ? -1 : 1;
    const long long limit = (x_major ? screen_width : screen_height) - 1;
    const long long minor_limit = (x_major ? screen_height : screen_width) - 1;

    const step_range visible = steps_on_screen(major0, major_step, n, limit);
    const long long lo = visible.lo, hi = visible.hi;
    if (lo > hi) return;
    const bool thick = width > 1;
    // Step i lies offset = (2 i a + n) / 2n pixels across, with the remainder rest: each step
    // adds 2a to the remainder, and carries at most one pixel since a <= n.
    const long long a = std::llabs(dminor);
    const long long two_n = 2 * std::max(n, 1LL);
    const wide start = 2 * static_cast<wide>(lo) * a + n;
    long long offset = static_cast<long long>(start / two_n);
    long long rest = static_cast<long long>(start % two_n);
    // Where a step's pixel goes: major and minor coordinates to an address, so that the walk
    // moves by strides.
    const long long major_stride = x_major ? 1 : screen_width;
    const long long minor_stride = x_major ? screen_width : 1;
    std::uint8_t* const pixels = screen().pixels.data();
    long long major = major0 + major_step * lo;
    long long minor = minor0 + minor_step * offset;
    auto walk = [&](auto&& put) {
        for (long long i = lo; i <= hi; ++i) {
            put(major, minor);
            major += major_step;
            rest += 2 * a;
            if (rest >= two_n) {
                rest -= two_n;
                minor += minor_step;
            }
        }
    };
    if (!thick) {
        walk([&](long long at, long long across) {
            if (across >= 0 && across <= minor_limit)
                pixels[at * major_stride + across * minor_stride] = color;
        });
    } else {
        walk([&](long long at, long long across) {
            for (long long k = across - 1; k <= across + 1; ++k) {
                if (k >= 0 && k <= minor_limit)
                    pixels[at * major_stride + k * minor_stride] = color;
            }
        });
    }
}

} // namespace

void thin_line(long long x1, long long y1, long long x2, long long y2, std::uint8_t color) {
    walk_line(x1, y1, x2, y2, color, 1);
}

namespace {

std::uint8_t draw_color() {
    return static_cast<std::uint8_t>(screen().state.color);
}

void styled_line(long long x1, long long y1, long long x2, long long y2) {
    walk_line(x1, y1, x2, y2, draw_color(), screen().state.line_thickness);
}

void outline_rect(long long left, long long top, long long right, long long bottom) {
    styled_line(left, top, right, top);
    styled_line(right, top, right, bottom);
    styled_line(right, bottom, left, bottom);
    styled_line(left, bottom, left, top);
}

void fill_rect(long long left, long long top, long long right, long long bottom) {
    if (top > bottom) std::swap(top, bottom);
    top = std::max(top, 0LL);
    bottom = std::min(bottom, static_cast<long long>(screen_height - 1));
    if (left > right) std::swap(left, right);
    left = std::max(left, 0LL);
    right = std::min(right, static_cast<long long>(screen_width - 1));
    if (top > bottom || left > right) return;
    const auto width = static_cast<std::size_t>(right - left + 1);
    const int y0 = static_cast<int>(top);
    const int y1 = static_cast<int>(bottom);
    // Rows of the whole width follow one another in memory: a fill of one colour over them is
    // one memset, as long as the library's own.
    if (width == screen_width && screen().state.fill_pattern != LINE_FILL) {
        std::memset(row(y0), fill_color_for_row(y0), width * static_cast<std::size_t>(y1 - y0 + 1));
        return;
    }
    for (int y = y0; y <= y1; ++y) std::memset(row(y) + left, fill_color_for_row(y), width);
}

// Midpoint circle: one octant computed, mirrored eight ways.
void circle_points(long long cx, long long cy, long long r, std::uint8_t color) {
    if (r < 0) return;
    // Skip circles that lie wholly off the screen, and refuse radii so large that tracing them
    // would take noticeable time (nothing draws circles of that size).
    if (cx + r < 0 || cy + r < 0 || cx - r >= screen_width || cy - r >= screen_height) return;
    if (r > 65535) return;
    long long x = 0;
    long long y = r;
    long long d = 1 - r;
    while (x <= y) {
        plot(cx + x, cy + y, color);
        plot(cx - x, cy + y, color);
        plot(cx + x, cy - y, color);
        plot(cx - x, cy - y, color);
        plot(cx + y, cy + x, color);
        plot(cx - y, cy + x, color);
        plot(cx + y, cy - x, color);
        plot(cx - y, cy - x, color);
        if (d < 0) {
            d += 2 * x + 3;
        } else {
            d += 2 * (x - y) + 5;
            --y;
        }
        ++x;
    }
}

// Scanline fill of a polygon (even-odd rule), sampling each row at its pixel centres'
// height; edges are half-open in y so shared vertices count once.
void fill_polygon(int n, const int* pts) {
    long long ymin = pts[1];
    long long ymax = pts[1];
    for (int i = 1; i < n; ++i) {
        ymin = std::min<long long>(ymin, pts[2 * i + 1]);
        ymax = std::max<long long>(ymax, pts[2 * i + 1]);
    }
    ymin = std::max(ymin, 0LL);
    ymax = std::min(ymax, static_cast<long long>(screen_height - 1));
    std::vector<double> xs;
    for (long long y = ymin; y <= ymax; ++y) {
        xs.clear();
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            const double xa = pts[2 * i];
            const double ya = pts[2 * i + 1];
            const double xb = pts[2 * j];
            const double yb = pts[2 * j + 1];
            const double fy = static_cast<double>(y);
            if ((ya <= fy && fy < yb) || (yb <= fy && fy < ya)) {
                xs.push_back(xa + (fy - ya) * (xb - xa) / (yb - ya));
            }
        }
        std::sort(xs.begin(), xs.end());
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            const double l = std::ceil(xs[k]);
            const double r = std::floor(xs[k + 1]);
            if (l > r) continue;
            const double lim = 1e9;
            fill_span(static_cast<long long>(std::clamp(l, -lim, lim)),
                      static_cast<long long>(std::clamp(r, -lim, lim)), y);
        }
    }
}

// ---- Flood fill ------------------------------------------------------------------------------

struct span {
    int y;
    int left;
    int right;
};

struct flood_work {
    std::vector<std::uint8_t> visited = std::vector<std::uint8_t>(screen_width * screen_height);
    std::vector<span> spans;
    std::vector<std::pair<int, int>> seeds;
};

flood_work& work() {
    static flood_work w;
    return w;
}

// Queues one seed for every run of non-border pixels of row y within left..right that has
// not been visited. A run is visited as a whole, so testing its first pixel is enough.
void queue_runs(flood_work& w, int y, int left, int right, std::uint8_t border) {
    const std::uint8_t* pix = row(y);
    const std::uint8_t* seen = w.visited.data() + y * screen_width;
    int x = left;
    while (x <= right) {
        if (pix[x] == border) {
            ++x;
            continue;
        }
        if (seen[x] == 0) w.seeds.emplace_back(x, y);
        const void* next = std::memchr(pix + x, border, static_cast<std::size_t>(right - x + 1));
        if (next == nullptr) break;
        x = static_cast<int>(static_cast<const std::uint8_t*>(next) - pix) + 1;
    }
}

// Finds the region (every pixel 4-connected to the seed that is not of the border colour)
// as a list of row spans, before anything is painted: the fill colour may be the border
// colour itself.
void find_region(flood_work& w, int x, int y, std::uint8_t border) {
    w.spans.clear();
    w.seeds.clear();
    w.seeds.emplace_back(x, y);
    while (!w.seeds.empty()) {
        const auto [sx, sy] = w.seeds.back();
        w.seeds.pop_back();
        std::uint8_t* seen = w.visited.data() + sy * screen_width;
        if (seen[sx] != 0) continue;
        const std::uint8_t* pix = row(sy);
        const void* before = memrchr(pix, border, static_cast<std::size_t>(sx));
        const int left = before == nullptr
                             ? 0
                             : static_cast<int>(static_cast<const std::uint8_t*>(before) - pix) + 1;
        const void* after =
            std::memchr(pix + sx, border, static_cast<std::size_t>(screen_width - sx));
        const int right = after == nullptr
                              ? screen_width - 1
                              : static_cast<int>(static_cast<const std::uint8_t*>(after) - pix) - 1;
        std::memset(seen + left, 1, static_cast<std::size_t>(right - left + 1));
        w.spans.push_back({sy, left, right});
        if (sy > 0) queue_runs(w, sy - 1, left, right, border);
        if (sy + 1 < screen_height) queue_runs(w, sy + 1, left, right, border);
    }
}

} // namespace

} // namespace platform::raster

using namespace platform::raster;
using platform::screen;
using platform::screen_height;
using platform::screen_width;

void putpixel(int x, int y, int color) {
    if (!screen().drawing) return;
    plot(x, y, static_cast<std::uint8_t>(color));
    touched(x, y, x, y);
}

unsigned getpixel(int x, int y) {
    return on_screen(x, y) ? row(y)[x] : 0U;
}

void line(int x1, int y1, int x2, int y2) {
    if (!screen().drawing) return;
    styled_line(x1, y1, x2, y2);
    // A thick line is a pixel wider on every side.
    touched(std::min(x1, x2) - 1LL, std::min(y1, y2) - 1LL, std::max(x1, x2) + 1LL,
            std::max(y1, y2) + 1LL);
}

void rectangle(int left, int top, int right, int bottom) {
    if (!screen().drawing) return;
    outline_rect(left, top, right, bottom);
    touched(std::min(left, right) - 1LL, std::min(top, bottom) - 1LL, std::max(left, right) + 1LL,
            std::max(top, bottom) + 1LL);
}

void bar(int left, int top, int right, int bottom) {
    if (!screen().drawing) return;
    fill_rect(left, top, right, bottom);
    touched(left, top, right, bottom);
}

// The depth is drawn up and to the right: the back edges are offset by `depth` columns to
// the right and three quarters of `depth` rows upwards. The right face is always drawn; the
// top face (at the smaller y) only when topflag is set, so that bars can be stacked.
void bar3d(int left, int top, int right, int bottom, int depth, int topflag) {
    if (!screen().drawing) return;
    long long l = std::min(left, right);
    long long r = std::max(left, right);
    long long t = std::min(top, bottom);
    long long b = std::max(top, bottom);
    fill_rect(l, t, r, b);
    outline_rect(l, t, r, b);
    const long long dx = depth;
    const long long dy = static_cast<long long>(depth) * 3 / 4;
    if (dx != 0) {
        styled_line(r, b, r + dx, b - dy);
        styled_line(r + dx, b - dy, r + dx, t - dy);
        if (topflag != 0) {
            styled_line(r, t, r + dx, t - dy);
            styled_line(l, t, l + dx, t - dy);
            styled_line(l + dx, t - dy, r + dx, t - dy);
        }
    }
    touched(std::min(l, l + dx) - 1, std::min(t, t - dy) - 1, std::max(r, r + dx) + 1,
            std::max(b, b - dy) + 1);
}

void circle(int x, int y, int radius) {
    if (!screen().drawing) return;
    const std::uint8_t color = draw_color();
    if (screen().state.line_thickness > 1) {
        for (long long r = radius - 1LL; r <= radius + 1LL; ++r) circle_points(x, y, r, color);
    } else {
        circle_points(x, y, radius, color);
    }
    const long long reach = std::llabs(static_cast<long long>(radius)) + 2;
    touched(x - reach, y - reach, x + reach, y + reach);
}

void fillpoly(int numpoints, const int* polypoints) {
    if (!screen().drawing) return;
    if (numpoints < 2 || polypoints == nullptr) return;
    fill_polygon(numpoints, polypoints);
    for (int i = 0; i < numpoints; ++i) {
        const int j = (i + 1) % numpoints;
        styled_line(polypoints[2 * i], polypoints[2 * i + 1], polypoints[2 * j],
                    polypoints[2 * j + 1]);
    }
    long long x0 = polypoints[0], x1 = polypoints[0], y0 = polypoints[1], y1 = polypoints[1];
    for (int i = 1; i < numpoints; ++i) {
        x0 = std::min<long long>(x0, polypoints[2 * i]);
        x1 = std::max<long long>(x1, polypoints[2 * i]);
        y0 = std::min<long long>(y0, polypoints[2 * i + 1]);
        y1 = std::max<long long>(y1, polypoints[2 * i + 1]);
    }
    touched(x0 - 1, y0 - 1, x1 + 1, y1 + 1);
}

void floodfill(int x, int y, int border) {
    if (!screen().drawing) return;
    if (!on_screen(x, y)) return;
    const auto b = static_cast<std::uint8_t>(border);
    if (row(y)[x] == b) return;
    flood_work& w = work();
    find_region(w, x, y, b);
    int x0 = x, x1 = x, y0 = y, y1 = y;
    for (const span& s : w.spans) {
        x0 = std::min(x0, s.left);
        x1 = std::max(x1, s.right);
        y0 = std::min(y0, s.y);
        y1 = std::max(y1, s.y);
        std::memset(row(s.y) + s.left, fill_color_for_row(s.y),
                    static_cast<std::size_t>(s.right - s.left + 1));
        std::memset(w.visited.data() + s.y * screen_width + s.left, 0,
                    static_cast<std::size_t>(s.right - s.left + 1));
    }
    touched(x0, y0, x1, y1);
}

// ---- Pictures ----------------------------------------------------------------------------------

namespace {

// The size of a picture of the given corners, or false when its width or height do not fit
// the 16-bit header words.
bool picture_size(int left, int top, int right, int bottom, long long& w, long long& h) {
    w = std::llabs(static_cast<long long>(right) - left) + 1;
    h = std::llabs(static_cast<long long>(bottom) - top) + 1;
    return w <= 0xFFFF && h <= 0xFFFF;
}

void put_word(std::uint8_t* p, long long v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

long long get_word(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}

} // namespace

unsigned imagesize(int left, int top, int right, int bottom) {
    long long w = 0;
    long long h = 0;
    if (!picture_size(left, top, right, bottom, w, h)) return 0;
    return static_cast<unsigned>(4 + w * h);
}

void getimage(int left, int top, int right, int bottom, void* bitmap) {
    long long w = 0;
    long long h = 0;
    if (bitmap == nullptr || !picture_size(left, top, right, bottom, w, h)) return;
    const long long x0 = std::min(left, right);
    const long long y0 = std::min(top, bottom);
    auto* out = static_cast<std::uint8_t*>(bitmap);
    put_word(out, w);
    put_word(out + 2, h);
    out += 4;
    // Pixels off the screen read as colour 0.
    const long long cx0 = std::max(x0, 0LL);
    const long long cx1 = std::min(x0 + w, static_cast<long long>(screen_width));
    for (long long j = 0; j < h; ++j, out += w) {
        const long long y = y0 + j;
        if (y < 0 || y >= screen_height || cx0 >= cx1) {
            std::memset(out, 0, static_cast<std::size_t>(w));
            continue;
        }
        std::memset(out, 0, static_cast<std::size_t>(cx0 - x0));
        std::memcpy(out + (cx0 - x0), row(static_cast<int>(y)) + cx0,
                    static_cast<std::size_t>(cx1 - cx0));
        std::memset(out + (cx1 - x0), 0, static_cast<std::size_t>(x0 + w - cx1));
    }
}

void putimage(int left, int top, const void* bitmap, int /*op*/) {
    if (!screen().drawing) return;
    if (bitmap == nullptr) return;
    const auto* in = static_cast<const std::uint8_t*>(bitmap);
    const long long w = get_word(in);
    const long long h = get_word(in + 2);
    in += 4;
    const long long cx0 = std::max<long long>(left, 0);
    const long long cx1 = std::min<long long>(static_cast<long long>(left) + w, screen_width);
    const long long cy0 = std::max<long long>(top, 0);
    const long long cy1 = std::min<long long>(static_cast<long long>(top) + h, screen_height);
    if (cx0 >= cx1 || cy0 >= cy1) return;
    // One call of the C library's memcpy a row: it takes the machine's widest moves, which a
    // loop of 16-byte moves cannot. The compiler, knowing a row is at most 800 bytes, would
    // put a string instruction in its place, slower still for rows this short: the empty asm
    // hides the length from it.
    auto n = static_cast<std::size_t>(cx1 - cx0);
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
    asm("" : "+r"(n));
#endif
    std::uint8_t* to = row(static_cast<int>(cy0)) + cx0;
    const std::uint8_t* from = in + (cy0 - top) * w + (cx0 - left);
    for (long long y = cy0; y < cy1; ++y, to += screen_width, from += w) std::memcpy(to, from, n);
    touched(cx0, cy0, cx1 - 1, cy1 - 1);
}
