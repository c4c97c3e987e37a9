// The three pictures the program reads.
#pragma once

#include "palette.h"

namespace artgen {

struct SpriteRect {
    const char* name;
    int left, top, right, bottom; // inclusive
};

// Where the program cuts its nine pictures out of the sprite sheet.
extern const SpriteRect sprite_rects[9];

// Colours the run screen draws with while the sprite sheet's palette is in force.
constexpr int status_bar_colour = 138;
constexpr int caption_colour = 222;

Picture sprite_sheet();
Picture welcome_picture();
Picture help_picture();

} // namespace artgen
