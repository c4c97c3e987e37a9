// Reduction of a true-colour canvas to a 256-colour picture and the bitmap file writer.
//
// Colours are kept as 6-bit components (0..63), which is what the display hardware holds; the
// file stores them as 8-bit values (component × 4), so nothing is lost when they are loaded.
#pragma once

#include "canvas.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace artgen {

struct Dac {
    int r, g, b; // 0..63
};

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // top row first
    std::array<Dac, 256> palette{};
};

// Entries a picture's palette must hold whatever it shows.
struct FixedEntries {
    std::array<bool, 256> fixed{};
    std::array<bool, 256> forbidden{}; // never used by a pixel
    std::array<Dac, 256> colour{};
    // When above 0, entries i and 255 - i that a pixel may use differ at least by this contrast
    // ratio: the cursor inverts colour indices, so it stays visible over every pixel.
    double cursor_contrast = 0;
    void set(int index, Dac c) {
        fixed[static_cast<size_t>(index)] = true;
        colour[static_cast<size_t>(index)] = c;
    }
};

// The 16 colours of the standard palette in 0..15, and in 255 - i a colour that stands out
// against colour i (black or white), so the cursor, which inverts colour indices, stays visible.
FixedEntries standard_entries();

// Relative luminance and contrast ratio of colours as the display shows them.
double luminance(Dac c);
double contrast(Dac a, Dac b);

Picture reduce(const Canvas& c, const FixedEntries& fixed);

// Pixels that must keep an exact fixed index (for example the black around a sprite).
void force(Picture& p, int x0, int y0, int x1, int y1, std::uint8_t index);

bool write_bmp(const Picture& p, const std::string& path);

} // namespace artgen
