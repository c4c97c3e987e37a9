#include "icons.h"

#include "scenes.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace artgen {

namespace {

// The pump as straight RGBA pixels: the sheet's black around it becomes transparent.
struct Sprite {
    int w = 0, h = 0;
    std::vector<Rgba> px;
    const Rgba& at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

Rgba colour_of(const Picture& p, std::uint8_t index) {
    const Dac& c = p.palette[index];
    return {static_cast<std::uint8_t>(c.r * 4), static_cast<std::uint8_t>(c.g * 4),
            static_cast<std::uint8_t>(c.b * 4), 255};
}

Sprite pump_sprite(const Picture& sheet) {
    const SpriteRect& r = sprite_rects[8];
    auto index = [&](int x, int y) {
        return sheet.pixels[static_cast<size_t>(y) * sheet.width + x];
    };
    // Only the drawn part: the trail columns and the black margin are left out.
    int x0 = r.right, x1 = r.left, y0 = r.bottom, y1 = r.top;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x)
            if (index(x, y) != 0) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    Sprite s;
    s.w = x1 - x0 + 1;
    s.h = y1 - y0 + 1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            s.px.push_back(index(x, y) == 0 ? Rgba{0, 0, 0, 0} : colour_of(sheet, index(x, y)));
    return s;
}

Icon blank(int size) {
    Icon icon;
    icon.size = size;
    icon.pixels.assign(static_cast<size_t>(size) * size, Rgba{0, 0, 0, 0});
    return icon;
}

// Whole-number enlargement: every pump pixel becomes a factor × factor block, so the picture
// stays as crisp as on the run screen.
Icon enlarged(const Sprite& s, int size, int factor) {
    Icon icon = blank(size);
    int ox = (size - s.w * factor) / 2, oy = (size - s.h * factor) / 2;
    for (int y = 0; y < s.h * factor; ++y)
        for (int x = 0; x < s.w * factor; ++x)
            icon.pixels[static_cast<size_t>(oy + y) * size + ox + x] = s.at(x / factor, y / factor);
    return icon;
}

// Reduction by an area filter: each icon pixel averages the pump pixels it covers, weighted by
// the covered area and by their opacity (premultiplied), so edges stay clean. A simple scale
// (1/2, 3/4) with the top left corner on a whole pixel keeps most edges on the pixel grid.
Icon reduced(const Sprite& s, int size, double scale) {
    Icon icon = blank(size);
    const double left = std::floor((size - s.w * scale) / 2);
    const double top = std::floor((size - s.h * scale) / 2);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The icon pixel's square in sprite coordinates.
            double sx0 = (x - left) / scale, sx1 = (x + 1 - left) / scale;
            double sy0 = (y - top) / scale, sy1 = (y + 1 - top) / scale;
            double acc[4] = {0, 0, 0, 0}, area = (sx1 - sx0) * (sy1 - sy0);
            for (int j = std::max(0, static_cast<int>(std::floor(sy0)));
                 j < std::min(s.h, static_cast<int>(std::ceil(sy1))); ++j) {
                double fy = std::min(sy1, j + 1.0) - std::max(sy0, static_cast<double>(j));
                for (int i = std::max(0, static_cast<int>(std::floor(sx0)));
                     i < std::min(s.w, static_cast<int>(std::ceil(sx1))); ++i) {
                    double fx = std::min(sx1, i + 1.0) - std::max(sx0, static_cast<double>(i));
                    const Rgba& p = s.at(i, j);
                    double a = fx * fy * p.a / 255.0;
                    acc[0] += a * p.r, acc[1] += a * p.g, acc[2] += a * p.b, acc[3] += a;
                }
            }
            if (acc[3] <= 0) continue;
            auto byte = [](double v) {
                return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            };
            icon.pixels[static_cast<size_t>(y) * size + x] = {
                byte(acc[0] / acc[3]), byte(acc[1] / acc[3]), byte(acc[2] / acc[3]),
                byte(255.0 * acc[3] / area)};
        }
    }
    return icon;
}

// At 16 pixels the pump is drawn anew on the pixel grid, in the colours of its own picture: the
// white top with its red band, the red body shaded from left to right, the display with its
// green lines, the white panel with the fuel drop, the nozzle with its hose and the grey foot.
Icon small_pump(const Sprite& s) {
    static const char* const rows[16] = {
        "...wwwwwwwwww...", //
        "...wrrrrrrrrw...", //
        "...wwwwwwwwww...", //
        "....LBBBBBBD....", //
        "....LkkkkkkD....", //
        "....LkggggkD....", //
        "....LkkkkkkD.n..", //
        "....LkggggkDnn..", //
        "....LBBBBBBDnh..", //
        "....LpppyppD.h..", //
        "....LppyyypD.h..", //
        "....LppyyypD.h..", //
        "....LpppppBDh...", //
        "....LBBBBBBDh...", //
        "...ffffffffff...", //
        "...ffffffffff...", //
    };
    // Each colour is a pixel of the pump picture that shows that part.
    struct Key {
        char code;
        int x, y;
    };
    static const Key keys[] = {{'w', 10, 1},  {'r', 10, 3},  {'L', 2, 25},  {'B', 10, 25},
                               {'D', 18, 25}, {'k', 4, 13},  {'g', 10, 14}, {'p', 6, 30},
                               {'y', 10, 36}, {'n', 24, 24}, {'h', 23, 45}, {'f', 10, 59}};
    Icon icon = blank(16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (const Key& k : keys)
                if (rows[y][x] == k.code)
                    icon.pixels[static_cast<size_t>(y) * 16 + x] = s.at(k.x, k.y);
    return icon;
}

} // namespace

Icon make_icon(const Picture& sheet, int size) {
    const Sprite s = pump_sprite(sheet);
    switch (size) {
    case 16: return small_pump(s);
    case 32: return reduced(s, size, 0.5);
    case 48: return reduced(s, size, 0.75);
    default: return enlarged(s, size, std::max(1, size / 64));
    }
}

bool write_png(const Icon& icon, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
    if (ok) {
        png_init_io(png, f);
        // Fixed settings, no time stamp: regenerating gives the same bytes.
        png_set_compression_level(png, 9);
        png_set_IHDR(png, info, static_cast<png_uint_32>(icon.size),
                     static_cast<png_uint_32>(icon.size), 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < icon.size; ++y) {
            auto* row = const_cast<Rgba*>(&icon.pixels[static_cast<size_t>(y) * icon.size]);
            png_write_row(png, reinterpret_cast<png_bytep>(row));
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0 && ok;
}

} // namespace artgen
