// The program's icons: the station's own pump picture, cut from the sprite sheet and scaled to
// the usual icon sizes, as RGBA pictures with a transparent background.
#pragma once

#include "palette.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace artgen {

struct Rgba {
    std::uint8_t r, g, b, a;
};

struct Icon {
    int size = 0;             // square: size × size pixels
    std::vector<Rgba> pixels; // top row first
};

constexpr std::array<int, 6> icon_sizes = {16, 32, 48, 64, 128, 256};

// The icon of the given size, drawn from the pump picture of the sprite sheet.
Icon make_icon(const Picture& sheet, int size);

bool write_png(const Icon& icon, const std::string& path);

} // namespace artgen
