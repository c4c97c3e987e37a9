// A picture file of known pixels and colours, in the layout of the station's 640 x 480,
// 256-colour bitmaps, so that tests and benchmarks need none of the real artwork.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace fixture {

namespace fs = std::filesystem;

constexpr int bmp_width = 640;
constexpr int bmp_height = 480;
constexpr std::size_t bmp_size = 1078 + bmp_width * bmp_height; // 308,278

// The colour index the synthetic picture holds at picture column x, row y (row 0 on top):
// never 0 or 255, and different for neighbouring pixels, so that a misplaced or missing pixel
// shows.
inline std::uint8_t picture_pixel(int x, int y) {
    return static_cast<std::uint8_t>(1 + (x * 7 + y * 13) % 254);
}

struct colour_entry {
    std::uint8_t blue, green, red, reserved;
};
// Every entry different, and the colours the run screen uses (0 background, 1 bars and pane
// texts, 15 white, 138 status bar, 222 captions) easy to tell apart in a screen dump.
inline colour_entry picture_colour(int i) {
    switch (i) {
    case 0: return {0, 0, 0, 99};
    case 1: return {200, 80, 16, 99};
    case 15: return {252, 252, 252, 99};
    case 138: return {120, 100, 60, 99};
    case 222: return {40, 220, 240, 99};
    default:
        return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                static_cast<std::uint8_t>((i * 2) & 0xFF), 99};
    }
}

inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 640 x 480, 8-bit bitmap file. pixel_offset is what the header claims as the offset of the
// pixel data; the pixels are stored at 1078 whatever it says.
inline std::vector<std::uint8_t>
make_bitmap(const std::function<std::uint8_t(int, int)>& pixel = picture_pixel,
            const std::function<colour_entry(int)>& colour = picture_colour,
            std::uint32_t pixel_offset = 1078) {
    std::vector<std::uint8_t> b(bmp_size, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(bmp_size));
    put32(b, 10, pixel_offset);
    put32(b, 14, 40);
    put32(b, 18, bmp_width);
    put32(b, 22, bmp_height);
    b[26] = 1;
    b[28] = 8;
    put32(b, 34, bmp_width * bmp_height);
    put32(b, 46, 256);
    for (int i = 0; i < 256; ++i) {
        colour_entry c = colour(i);
        b[54 + 4 * i] = c.blue;
        b[55 + 4 * i] = c.green;
        b[56 + 4 * i] = c.red;
        b[57 + 4 * i] = c.reserved;
    }
    for (int r = 0; r < bmp_height; ++r) {
        for (int k = 0; k < bmp_width; ++k) {
            b[1078 + std::size_t{640} * r + k] = pixel(k, bmp_height - 1 - r);
        }
    }
    return b;
}

inline void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace fixture
